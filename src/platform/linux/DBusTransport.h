#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>

#include "platform/linux/SessionTransport.h"

class QThread;

namespace session {

// The buses a request may use, as D-Bus addresses.
struct Buses {
    QByteArray session;
    QByteArray system;
};

// The session and system buses over QtDBus. A bus is connected to only once a look at it from
// another thread has found its daemon answering, since a connection to a stopped daemon waits
// without end.
class DBusTransport final : public QObject, public Transport {
public:
    explicit DBusTransport(Buses buses);
    ~DBusTransport() override;

    void reach(Bus bus, int budgetMs, Reached done) override;
    void call(const Call& call, int timeoutMs, Answered done) override;

private:
    Buses buses_;
    QDBusConnection session_{QString()};
    QDBusConnection system_{QString()};
    // The look at a bus in progress, waited for when the transport goes.
    QThread* probe_ = nullptr;
};

}  // namespace session
