#include "platform/linux/DBusTransport.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/linux/BusProbe.h"

namespace session {
namespace {

// The program's own connections, apart from the toolkit's; one for each address.
QString connectionName(Bus bus, const QByteArray& address) {
    return QStringLiteral("vornell-%1 %2")
        .arg(bus == Bus::Session ? QLatin1String("session") : QLatin1String("system"),
             QString::fromUtf8(address));
}

Answer answerOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return Answer::Accepted;
    // A service that did not answer in time may still act on the request, so it is not a
    // refusal that lets another service be asked.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
        error == QDBusError::Disconnected)
        return Answer::Silent;
    return error == QDBusError::UnknownMethod ? Answer::Unknown : Answer::Refused;
}

}  // namespace

DBusTransport::DBusTransport(Buses buses) : buses_(std::move(buses)) {}

DBusTransport::~DBusTransport() {
    // Within the look's own bound.
    if (probe_) {
        probe_->wait();
        delete probe_;
    }
}

void DBusTransport::reach(Bus bus, int budgetMs, Reached done) {
    const QByteArray address = bus == Bus::Session ? buses_.session : buses_.system;
    const QString name = connectionName(bus, address);
    QDBusConnection& kept = bus == Bus::Session ? session_ : system_;
    const QDBusConnection existing(name);
    if (existing.isConnected()) {
        kept = existing;
        done(Reach::Connected);
        return;
    }
    kept = QDBusConnection(QString());
    if (address.isEmpty()) {
        done(Reach::Absent);
        return;
    }
    auto state = std::make_shared<std::atomic<int>>(static_cast<int>(busprobe::State::Silent));
    probe_ = QThread::create([address, budgetMs, state] {
        state->store(static_cast<int>(busprobe::probe(address, budgetMs)));
    });
    connect(probe_, &QThread::finished, this, [this, bus, address, name, state, done] {
        // Said from the thread's last moments: its end is at hand.
        probe_->wait();
        probe_->deleteLater();
        probe_ = nullptr;
        switch (static_cast<busprobe::State>(state->load())) {
            case busprobe::State::Silent:
                done(Reach::Silent);
                return;
            case busprobe::State::Absent:
                done(Reach::Absent);
                return;
            case busprobe::State::Answers:
                break;
        }
        // A connection of that name that has gone away stands in the way of a new one.
        QDBusConnection::disconnectFromBus(name);
        const QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromUtf8(address), name);
        (bus == Bus::Session ? session_ : system_) = connection;
        done(connection.isConnected() ? Reach::Connected : Reach::Absent);
    });
    probe_->start();
}

void DBusTransport::call(const Call& call, int timeoutMs, Answered done) {
    const QDBusConnection& bus = call.bus == Bus::Session ? session_ : system_;
    if (!bus.isConnected()) {
        done({Answer::Silent, {}});
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(call.service, call.path, call.interface, call.method);
    message.setArguments(call.args);
    message.setInteractiveAuthorizationAllowed(call.interactive);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                done({answerOf(reply), reply.arguments()});
            });
}

}  // namespace session
