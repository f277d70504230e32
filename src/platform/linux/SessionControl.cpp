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
#include <QThread>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <utility>

#include "platform/linux/BusProbe.h"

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
    // Asked for the restart instead where the manager has no method of restart's name.
    const char* restartElse = nullptr;
    // Whether the last argument of both calls is the user's own save-on-exit setting.
    bool lastIsSaveSetting = false;
};

// Asked in this order; the first one present answers for the desktop.
const std::array<Manager, 4>& managers() {
    static const std::array<Manager, 4> list{{
        // GNOME's mode 1 skips its confirmation but still honours inhibitors. The managers of
        // MATE and Cinnamon take GNOME's name and reboot through RequestReboot with no
        // question of their own (MATE has no Reboot; Cinnamon's asks again and never times
        // out). GNOME lacks it: its Reboot always shows its own confirmation, and GNOME
        // offers no reboot without one.
        {{"org.gnome.SessionManager", nullptr},
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {"Logout", {QVariant::fromValue(quint32{1})}},
         {"RequestReboot", {}},
         "Reboot"},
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
         nullptr,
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
// The longest a look at a bus may take: a daemon that has not answered by then is stopped or
// too busy to end the session, and the rest of the budget is left for the other bus.
constexpr int kProbeTimeoutMs = 1000;
// The program's own connections, apart from the toolkit's; one for each address.
QString connectionName(const char* bus, const QByteArray& address) {
    return QStringLiteral("vornell-%1 %2").arg(QLatin1String(bus), QString::fromUtf8(address));
}

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";

}  // namespace

struct SessionControl::Run {
    Run(Request request, int timeoutMs) : what(request), deadline(timeoutMs) {}
    Request what;
    Deadline deadline;
    bool anyPresent = false;
    QDBusConnection session{QString()};
    QDBusConnection system{QString()};
};

SessionControl::SessionControl(QObject* parent)
    : SessionControl({busprobe::sessionAddress(), busprobe::systemAddress()}, parent) {}

SessionControl::SessionControl(Buses buses, QObject* parent)
    : QObject(parent), buses_(std::move(buses)) {}

SessionControl::~SessionControl() {
    // Within the look's own bound.
    if (probe_) {
        probe_->wait();
        delete probe_;
    }
}

bool SessionControl::pending() const {
    return run_ != nullptr;
}

bool SessionControl::request(Request what, int timeoutMs) {
    if (run_) return false;
    run_ = std::make_unique<Run>(what, timeoutMs);
    // From the event loop, so the caller is back before anything can answer.
    QMetaObject::invokeMethod(
        this,
        [this] {
            reach(buses_.session, connectionName("session", buses_.session),
                  [this](Reach reached, const QDBusConnection& bus) {
                      // A daemon that does not answer may have a session manager behind it that
                      // will: ending the session under it through logind would pass it over.
                      if (reached == Reach::Silent) {
                          finish(Outcome::Unavailable);
                      } else if (reached == Reach::Absent) {
                          askLogind();
                      } else {
                          run_->session = bus;
                          askManager(0);
                      }
                  });
        },
        Qt::QueuedConnection);
    return true;
}

void SessionControl::reach(const QByteArray& address, const QString& name, Reached next) {
    const QDBusConnection existing(name);
    if (existing.isConnected()) {
        next(Reach::Connected, existing);
        return;
    }
    if (address.isEmpty()) {
        next(Reach::Absent, existing);
        return;
    }
    const int budget = std::min(run_->deadline.remainingMs(), kProbeTimeoutMs);
    auto state = std::make_shared<std::atomic<int>>(static_cast<int>(busprobe::State::Silent));
    probe_ = QThread::create([address, budget, state] {
        state->store(static_cast<int>(busprobe::probe(address, budget)));
    });
    connect(probe_, &QThread::finished, this, [this, address, name, state, next] {
        // Said from the thread's last moments: its end is at hand.
        probe_->wait();
        probe_->deleteLater();
        probe_ = nullptr;
        switch (static_cast<busprobe::State>(state->load())) {
            case busprobe::State::Silent:
                next(Reach::Silent, QDBusConnection(QString()));
                return;
            case busprobe::State::Absent:
                next(Reach::Absent, QDBusConnection(QString()));
                return;
            case busprobe::State::Answers:
                break;
        }
        // A connection of that name that has gone away stands in the way of a new one.
        QDBusConnection::disconnectFromBus(name);
        const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
        next(bus.isConnected() ? Reach::Connected : Reach::Absent, bus);
    });
    probe_->start();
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
                next(silent                               ? Answer::Silent
                     : error == QDBusError::UnknownMethod ? Answer::Unknown
                                                          : Answer::Refused,
                     reply);
            });
}

// Each session manager present in turn; logind only when none is there, so a manager that
// refused is never bypassed.
void SessionControl::askManager(std::size_t index) {
    if (index == managers().size()) {
        if (run_->anyPresent)
            finish(Outcome::Declined);
        else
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
    send(run_->session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
         "NameHasOwner", {QString::fromLatin1(manager.presence[name])}, false,
         [this, index, name](Answer answer, const QDBusMessage& reply) {
             // A bus that does not say may be one where the manager is busy: ask nobody else.
             // A manager already asked has had its say.
             if (answer == Answer::Silent) {
                 finish(run_->anyPresent ? Outcome::Declined : Outcome::Unavailable);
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
        run_->session, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetProperty",
        {QStringLiteral("xfce4-session"), QStringLiteral("/general/SaveOnExit")}, false,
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

void SessionControl::callManager(std::size_t index, std::optional<bool> save, bool second) {
    const Manager& manager = managers()[index];
    const Call& call = run_->what == Request::End ? manager.end : manager.restart;
    const char* method = second ? manager.restartElse : call.name;
    QVariantList args = call.args;
    if (save && !args.isEmpty()) args.last() = *save;
    send(run_->session, manager.service, manager.path, manager.interface, method, args, false,
         [this, index, save, second](Answer result, const QDBusMessage&) {
             // Found out from the manager's own answer, whichever desktop it belongs to.
             if (result == Answer::Unknown && !second && run_->what == Request::Restart &&
                 managers()[index].restartElse) {
                 callManager(index, save, true);
                 return;
             }
             if (result == Answer::Refused || result == Answer::Unknown)
                 askManager(index + 1);
             else
                 finish(result == Answer::Accepted ? Outcome::Accepted : Outcome::Declined);
         });
}

// What logind says to an action is final; one that has not answered yet may still be waiting
// for the user's password, and carry out the request once it has it.
Outcome SessionControl::actionOutcome(Answer answer) {
    switch (answer) {
        case Answer::Accepted:
            return Outcome::Accepted;
        case Answer::Silent:
            return Outcome::Declined;
        case Answer::Refused:
        case Answer::Unknown:
            break;
    }
    return Outcome::Unavailable;
}

void SessionControl::askLogind() {
    reach(buses_.system, connectionName("system", buses_.system),
          [this](Reach reached, const QDBusConnection& bus) {
              if (reached != Reach::Connected) {
                  finish(Outcome::Unavailable);
                  return;
              }
              run_->system = bus;
              askLogindOn(bus);
          });
}

void SessionControl::askLogindOn(const QDBusConnection& bus) {
    if (run_->what == Request::Restart) {
        // interactive: polkit may ask for a password where the policy wants one.
        send(bus, login1, login1Path, login1Manager, "Reboot", {true}, true,
             [this](Answer answer, const QDBusMessage&) { finish(actionOutcome(answer)); });
        return;
    }
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    // Without its session logind has nothing to end, whether it said so or said nothing.
    const Next next = [this](Answer answer, const QDBusMessage& reply) {
        if (answer != Answer::Accepted) {
            finish(Outcome::Unavailable);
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
    const QString path = lookup.arguments().size() == 1
                             ? lookup.arguments().constFirst().value<QDBusObjectPath>().path()
                             : QString();
    if (path.isEmpty()) {
        finish(Outcome::Unavailable);
        return;
    }
    send(run_->system, login1, path.toLatin1(), "org.freedesktop.login1.Session", "Terminate", {},
         false, [this](Answer answer, const QDBusMessage&) { finish(actionOutcome(answer)); });
}

void SessionControl::finish(Outcome outcome) {
    run_.reset();
    emit finished(outcome);
}

}  // namespace session
