#include "platform/linux/SessionControl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace session {
namespace {

using Clock = std::chrono::steady_clock;

// One budget shared by every call of a request, so a slow bus can never stack up time-outs.
class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : end_(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}

    int remainingMs() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    Clock::time_point end_;
};

struct Method {
    const char* service;
    const char* path;
    const char* interface;
    const char* name;
};

enum class Answer { Accepted, Refused, Silent };

struct Reply {
    Answer answer = Answer::Silent;
    QDBusMessage message;
};

// Sends one call and waits for it no longer than the budget allows. Block rather than
// BlockWithGui: running the event loop here would let the user press the button again.
Reply call(const QDBusConnection& bus, const Method& method, const QVariantList& args,
           const Deadline& deadline, bool interactive = false) {
    const int budget = deadline.remainingMs();
    if (budget <= 0 || !bus.isConnected()) return {};
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(method.service), QString::fromLatin1(method.path),
        QString::fromLatin1(method.interface), QString::fromLatin1(method.name));
    message.setArguments(args);
    message.setInteractiveAuthorizationAllowed(interactive);
    QDBusMessage reply = bus.call(message, QDBus::Block, budget);
    if (reply.type() == QDBusMessage::ReplyMessage) return {Answer::Accepted, reply};
    // A service that did not answer in time may still act on the request, so it is not a
    // refusal that lets another service be asked.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
        error == QDBusError::Disconnected)
        return {Answer::Silent, reply};
    return {Answer::Refused, reply};
}

// Whether the name has an owner; no value when the bus did not say. NameHasOwner never starts
// a service, unlike a call to the name itself would.
std::optional<bool> hasOwner(const QDBusConnection& bus, const char* name,
                             const Deadline& deadline) {
    static constexpr Method nameHasOwner{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner"};
    const Reply reply = call(bus, nameHasOwner, {QString::fromLatin1(name)}, deadline);
    if (reply.answer == Answer::Silent) return std::nullopt;
    const QVariantList values = reply.message.arguments();
    return reply.answer == Answer::Accepted && values.size() == 1 && values.constFirst().toBool();
}

struct Manager {
    Method method;
    QVariantList args;
};

const std::array<Manager, 4>& endManagers() {
    // GNOME's mode 1 skips its confirmation dialog but still honours inhibitors.
    static const std::array<Manager, 4> managers{{
        {{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
          "Logout"},
         {QVariant::fromValue(quint32{1})}},
        {{"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout"}, {}},
        // show_dialog = false, allow_save = true.
        {{"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
          "Logout"},
         {false, true}},
        {{"org.lxqt.session", "/LXQtSession", "org.lxqt.session", "logout"}, {}},
    }};
    return managers;
}

const std::array<Manager, 3>& restartManagers() {
    // Same order as for ending, so one desktop answers both kinds of request.
    static const std::array<Manager, 3> managers{{
        {{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
          "Reboot"},
         {}},
        {{"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logoutAndReboot"}, {}},
        {{"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
          "Restart"},
         {false}},
    }};
    return managers;
}

// Asks each session manager present in turn. No value when none is present, so the caller
// falls back to logind only then: a manager that refused must not be bypassed.
template <std::size_t N>
std::optional<bool> askManagers(const std::array<Manager, N>& managers, const Deadline& deadline) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    bool anyPresent = false;
    for (const Manager& manager : managers) {
        const std::optional<bool> present = hasOwner(bus, manager.method.service, deadline);
        if (!present) return false;
        if (!*present) continue;
        anyPresent = true;
        switch (call(bus, manager.method, manager.args, deadline).answer) {
            case Answer::Accepted:
                return true;
            case Answer::Silent:
                return false;
            case Answer::Refused:
                break;
        }
    }
    if (anyPresent) return false;
    return std::nullopt;
}

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";

bool terminateOwnSession(const Deadline& deadline) {
    const QDBusConnection bus = QDBusConnection::systemBus();
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    const Reply reply =
        sessionId.isEmpty()
            ? call(bus, {login1, login1Path, login1Manager, "GetSessionByPID"},
                   {QVariant::fromValue(static_cast<quint32>(QCoreApplication::applicationPid()))},
                   deadline)
            : call(bus, {login1, login1Path, login1Manager, "GetSession"},
                   {QString::fromLocal8Bit(sessionId)}, deadline);
    if (reply.answer != Answer::Accepted || reply.message.arguments().size() != 1) return false;
    const QString path = reply.message.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty()) return false;
    const QByteArray pathBytes = path.toLatin1();
    const Method terminate{login1, pathBytes.constData(), "org.freedesktop.login1.Session",
                           "Terminate"};
    return call(bus, terminate, {}, deadline).answer == Answer::Accepted;
}

bool rebootMachine(const Deadline& deadline) {
    // interactive = true lets polkit ask for a password where the policy wants one.
    const Method reboot{login1, login1Path, login1Manager, "Reboot"};
    return call(QDBusConnection::systemBus(), reboot, {true}, deadline, true).answer ==
           Answer::Accepted;
}

}  // namespace

bool request(Request what, int timeoutMs) {
    const Deadline deadline(timeoutMs);
    if (what == Request::End) {
        if (const auto answer = askManagers(endManagers(), deadline)) return *answer;
        return terminateOwnSession(deadline);
    }
    if (const auto answer = askManagers(restartManagers(), deadline)) return *answer;
    return rebootMachine(deadline);
}

}  // namespace session
