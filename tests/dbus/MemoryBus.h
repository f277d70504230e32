#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/linux/SessionTransport.h"

// The desktop's services and logind on buses in memory, as a case's services describe them
// (SessionCases.h), on a clock of their own: a service that takes 2 s moves the clock 2 s and
// answers at once, so a row that waits out its whole time takes no time at all. Answers come
// through the event loop, as the buses' do.
class MemoryBus final : public QObject, public session::Transport {
public:
    MemoryBus(const QStringList& services, session::Reach sessionBus, session::Reach systemBus);

    void reach(session::Bus bus, int budgetMs, Reached done) override;
    void call(const session::Call& call, int timeoutMs, Answered done) override;
    Clock::time_point now() const override;

    // What the services were asked, oldest first, as the cases write it; a call no service
    // could have taken (on a bus not reached, with arguments of the wrong types) shows too.
    const QStringList& calls() const { return calls_; }
    qint64 elapsedMs() const { return elapsedMs_; }
    // While held, the services' answers wait for release(); the bus itself still answers.
    void hold() { held_ = true; }
    void release();

private:
    struct Object {
        QString key;
        session::Bus bus;
        QString service;
        QString path;
        QString interface;
        QList<std::pair<QString, QString>> methods;  // name, input signature
        QString behaviour;
        bool running;
    };

    void answer(std::function<void()> deliver, bool fromService);
    bool owned(session::Bus bus, const QString& service) const;
    session::Reply handle(Object& object, const session::Call& call, int* delayMs);

    QList<Object> objects_;
    session::Reach session_;
    session::Reach system_;
    // The session bus's own daemon: never answering, or no longer once a service was called.
    bool daemonStuck_ = false;
    bool daemonStalls_ = false;
    bool reachedSession_ = false;
    bool reachedSystem_ = false;
    Clock::time_point start_ = Clock::now();
    qint64 elapsedMs_ = 0;
    QStringList calls_;
    bool held_ = false;
    QList<std::function<void()>> waiting_;
};
