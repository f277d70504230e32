#include "platform/linux/SessionControl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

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

struct Call {
    const char* name;
    QVariantList args;
};

struct Manager {
    // Names a running session of this desktop owns; any one of them shows it is there.
    std::array<const char*, 2> presence;
    const char* service;
    const char* path;
    const char* interface;
    Call end;
    Call restart;
    // Whether the last argument of both calls is the user's own save-on-exit setting.
    bool lastIsSaveSetting = false;
};

// Asked in this order; the first one present answers for the desktop.
const std::array<Manager, 4>& managers() {
    static const std::array<Manager, 4> list{{
        // GNOME's mode 1 skips its confirmation but still honours inhibitors; its Reboot()
        // always shows its own confirmation, and GNOME offers no reboot without one.
        {{"org.gnome.SessionManager", nullptr},
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {"Logout", {QVariant::fromValue(quint32{1})}},
         {"Reboot", {}}},
        // Plasma 5.25 and later install org.kde.Shutdown as a service started on demand, so
        // a running Plasma is known by its session server; the call itself starts the service.
        // Only the session server counts: Plasma installed beside another desktop must not be
        // started to end that one.
        {{"org.kde.ksmserver", "org.kde.Shutdown"},
         "org.kde.Shutdown",
         "/Shutdown",
         "org.kde.Shutdown",
         {"logout", {}},
         {"logoutAndReboot", {}}},
        // show_dialog = false, as the user has answered Vornell's question. allow_save decides
        // by itself whether the session is saved (true always saves, false never does), so it
        // carries the user's "save session on logout" setting, which Xfce's own dialog offers.
        {{"org.xfce.SessionManager", nullptr},
         "org.xfce.SessionManager",
         "/org/xfce/SessionManager",
         "org.xfce.Session.Manager",
         {"Logout", {false, false}},
         {"Restart", {false}},
         true},
        {{"org.lxqt.session", nullptr},
         "org.lxqt.session",
         "/LXQtSession",
         "org.lxqt.session",
         {"logout", {}},
         {"reboot", {}}},
    }};
    return list;
}

// The longest the setting may take, so a stuck settings daemon leaves time for the request.
constexpr int kSettingTimeoutMs = 1000;

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";

}  // namespace

struct SessionControl::Run {
    Run(Request request, int timeoutMs) : what(request), deadline(timeoutMs) {}
    Request what;
    Deadline deadline;
    bool anyPresent = false;
};

SessionControl::SessionControl(QObject* parent) : QObject(parent) {}

SessionControl::~SessionControl() = default;

bool SessionControl::pending() const {
    return run_ != nullptr;
}

bool SessionControl::request(Request what, int timeoutMs) {
    if (run_) return false;
    run_ = std::make_unique<Run>(what, timeoutMs);
    // From the event loop, so the caller is back before anything can answer.
    QMetaObject::invokeMethod(
        this, [this] { askManager(0); }, Qt::QueuedConnection);
    return true;
}

// One call, answered through next from the event loop, no later than the budget allows.
void SessionControl::send(const QDBusConnection& bus, const char* service, const QByteArray& path,
                          const char* interface, const char* method, const QVariantList& args,
                          bool interactive, Next next, int capMs) {
    const int left = run_->deadline.remainingMs();
    const int budget = capMs > 0 ? std::min(left, capMs) : left;
    if (budget <= 0 || !bus.isConnected()) {
        next(Answer::Silent, {});
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(args);
    message.setInteractiveAuthorizationAllowed(interactive);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, budget), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [next = std::move(next)](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    next(Answer::Accepted, reply);
                    return;
                }
                // A service that did not answer in time may still act on the request, so it
                // is not a refusal that lets another service be asked.
                const QDBusError::ErrorType error = QDBusError(reply).type();
                const bool silent = error == QDBusError::NoReply || error == QDBusError::Timeout ||
                                    error == QDBusError::Disconnected;
                next(silent ? Answer::Silent : Answer::Refused, reply);
            });
}

// Each session manager present in turn; logind only when none is there, so a manager that
// refused is never bypassed.
void SessionControl::askManager(std::size_t index) {
    if (index == managers().size()) {
        if (run_->anyPresent)
            finish(false);
        else
            askLogind();
        return;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        askLogind();
        return;
    }
    checkPresence(index, 0);
}

// NameHasOwner never starts a service, unlike a call to the name itself would.
void SessionControl::checkPresence(std::size_t index, std::size_t name) {
    const Manager& manager = managers()[index];
    if (name == manager.presence.size() || !manager.presence[name]) {
        askManager(index + 1);
        return;
    }
    send(QDBusConnection::sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus", "NameHasOwner", {QString::fromLatin1(manager.presence[name])},
         false, [this, index, name](Answer answer, const QDBusMessage& reply) {
             // A bus that does not say may be one where the manager is busy: ask nobody else.
             if (answer == Answer::Silent) {
                 finish(false);
                 return;
             }
             const QVariantList values = reply.arguments();
             const bool present =
                 answer == Answer::Accepted && values.size() == 1 && values.constFirst().toBool();
             if (!present) {
                 checkPresence(index, name + 1);
                 return;
             }
             run_->anyPresent = true;
             if (managers()[index].lastIsSaveSetting)
                 readSaveSetting(index);
             else
                 callManager(index, {});
         });
}

// Xfce's "save session on logout" from its settings daemon.
void SessionControl::readSaveSetting(std::size_t index) {
    send(
        QDBusConnection::sessionBus(), "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf",
        "GetProperty", {QStringLiteral("xfce4-session"), QStringLiteral("/general/SaveOnExit")},
        false,
        [this, index](Answer answer, const QDBusMessage& reply) {
            // Never set (or no settings daemon): Xfce's own default, which saves. No answer
            // in time: not saved, as nobody could tell us the user wants it.
            bool save = answer == Answer::Refused;
            if (answer == Answer::Accepted && reply.arguments().size() == 1) {
                QVariant value = reply.arguments().constFirst();
                if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
                save = value.toBool();
            }
            callManager(index, save);
        },
        kSettingTimeoutMs);
}

void SessionControl::callManager(std::size_t index, std::optional<bool> save) {
    const Manager& manager = managers()[index];
    const Call& call = run_->what == Request::End ? manager.end : manager.restart;
    QVariantList args = call.args;
    if (save && !args.isEmpty()) args.last() = *save;
    send(QDBusConnection::sessionBus(), manager.service, manager.path, manager.interface, call.name,
         args, false, [this, index](Answer result, const QDBusMessage&) {
             if (result == Answer::Refused)
                 askManager(index + 1);
             else
                 finish(result == Answer::Accepted);
         });
}

void SessionControl::askLogind() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (run_->what == Request::Restart) {
        // interactive: polkit may ask for a password where the policy wants one.
        send(bus, login1, login1Path, login1Manager, "Reboot", {true}, true,
             [this](Answer answer, const QDBusMessage&) { finish(answer == Answer::Accepted); });
        return;
    }
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    const Next next = [this](Answer answer, const QDBusMessage& reply) {
        if (answer != Answer::Accepted) {
            finish(false);
            return;
        }
        terminateSession(reply);
    };
    if (sessionId.isEmpty())
        send(bus, login1, login1Path, login1Manager, "GetSessionByPID",
             {QVariant::fromValue(static_cast<quint32>(QCoreApplication::applicationPid()))}, false,
             next);
    else
        send(bus, login1, login1Path, login1Manager, "GetSession",
             {QString::fromLocal8Bit(sessionId)}, false, next);
}

void SessionControl::terminateSession(const QDBusMessage& lookup) {
    if (lookup.arguments().size() != 1) {
        finish(false);
        return;
    }
    const QString path = lookup.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        finish(false);
        return;
    }
    send(QDBusConnection::systemBus(), login1, path.toLatin1(), "org.freedesktop.login1.Session",
         "Terminate", {}, false,
         [this](Answer answer, const QDBusMessage&) { finish(answer == Answer::Accepted); });
}

void SessionControl::finish(bool accepted) {
    run_.reset();
    emit finished(accepted);
}

}  // namespace session
