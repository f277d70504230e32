#include "platform/linux/SessionControl.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/linux/BusProbe.h"
#include "platform/linux/DBusTransport.h"

namespace session {
namespace {

struct MethodCall {
    const char* name;
    QVariantList args;
};

struct Manager {
    // Names a running session of this desktop owns; any one of them shows it is there.
    std::array<const char*, 2> presence;
    const char* service;
    const char* path;
    const char* interface;
    MethodCall end;
    MethodCall restart;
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
constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1Path = "/org/freedesktop/login1";
constexpr const char* login1Manager = "org.freedesktop.login1.Manager";

}  // namespace

struct SessionControl::Run {
    Run(Request request, Transport::Clock::time_point end) : what(request), deadline(end) {}
    Request what;
    // One budget shared by every call of a request, so a slow bus can never stack up time-outs.
    Transport::Clock::time_point deadline;
    bool anyPresent = false;
};

SessionControl::SessionControl(QObject* parent)
    : SessionControl(std::make_unique<DBusTransport>(
                         Buses{busprobe::sessionAddress(), busprobe::systemAddress()}),
                     parent) {}

SessionControl::SessionControl(std::unique_ptr<Transport> transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {}

SessionControl::~SessionControl() = default;

bool SessionControl::pending() const {
    return run_ != nullptr;
}

int SessionControl::remainingMs() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(run_->deadline - transport_->now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool SessionControl::request(Request what, int timeoutMs) {
    if (run_) return false;
    run_ = std::make_unique<Run>(
        what, transport_->now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
    // From the event loop, so the caller is back before anything can answer.
    QMetaObject::invokeMethod(
        this,
        [this] {
            reach(Bus::Session, [this](Reach reached) {
                // A daemon that does not answer may have a session manager behind it that
                // will: ending the session under it through logind would pass it over.
                if (reached == Reach::Silent)
                    finish(Outcome::Unavailable);
                else if (reached == Reach::Absent)
                    askLogind();
                else
                    askManager(0);
            });
        },
        Qt::QueuedConnection);
    return true;
}

void SessionControl::reach(Bus bus, Transport::Reached next) {
    transport_->reach(bus, std::min(remainingMs(), kProbeTimeoutMs), std::move(next));
}

// One call, answered through next, no later than the budget allows.
void SessionControl::send(const Call& call, Next next, int capMs) {
    const int left = remainingMs();
    const int budget = capMs > 0 ? std::min(left, capMs) : left;
    if (budget <= 0) {
        next({Answer::Silent, {}});
        return;
    }
    transport_->call(call, budget, std::move(next));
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
    send({Bus::Session,
          "org.freedesktop.DBus",
          "/org/freedesktop/DBus",
          "org.freedesktop.DBus",
          "NameHasOwner",
          {QString::fromLatin1(manager.presence[name])}},
         [this, index, name](const Reply& reply) {
             // A bus that does not say may be one where the manager is busy: ask nobody else.
             // A manager already asked has had its say.
             if (reply.answer == Answer::Silent) {
                 finish(run_->anyPresent ? Outcome::Declined : Outcome::Unavailable);
                 return;
             }
             const bool present = reply.answer == Answer::Accepted && reply.values.size() == 1 &&
                                  reply.values.constFirst().toBool();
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
        {Bus::Session,
         "org.xfce.Xfconf",
         "/org/xfce/Xfconf",
         "org.xfce.Xfconf",
         "GetProperty",
         {QStringLiteral("xfce4-session"), QStringLiteral("/general/SaveOnExit")}},
        [this, index](const Reply& reply) {
            // Never set (or no settings daemon): Xfce's own default, which saves. No answer
            // in time: not saved, as nobody could tell us the user wants it.
            bool save = reply.answer == Answer::Refused;
            if (reply.answer == Answer::Accepted && reply.values.size() == 1) {
                QVariant value = reply.values.constFirst();
                if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
                save = value.toBool();
            }
            callManager(index, save);
        },
        kSettingTimeoutMs);
}

void SessionControl::callManager(std::size_t index, std::optional<bool> save, bool second) {
    const Manager& manager = managers()[index];
    const MethodCall& call = run_->what == Request::End ? manager.end : manager.restart;
    QVariantList args = call.args;
    if (save && !args.isEmpty()) args.last() = *save;
    send({Bus::Session, manager.service, manager.path, manager.interface,
          second ? manager.restartElse : call.name, args},
         [this, index, save, second](const Reply& reply) {
             // Found out from the manager's own answer, whichever desktop it belongs to.
             if (reply.answer == Answer::Unknown && !second && run_->what == Request::Restart &&
                 managers()[index].restartElse) {
                 callManager(index, save, true);
                 return;
             }
             if (reply.answer == Answer::Refused || reply.answer == Answer::Unknown)
                 askManager(index + 1);
             else
                 finish(reply.answer == Answer::Accepted ? Outcome::Accepted : Outcome::Declined);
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
    reach(Bus::System, [this](Reach reached) {
        if (reached != Reach::Connected)
            finish(Outcome::Unavailable);
        else
            askLogindOn();
    });
}

void SessionControl::askLogindOn() {
    if (run_->what == Request::Restart) {
        // interactive: polkit may ask for a password where the policy wants one.
        send({Bus::System, login1, login1Path, login1Manager, "Reboot", {true}, true},
             [this](const Reply& reply) { finish(actionOutcome(reply.answer)); });
        return;
    }
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    // Without its session logind has nothing to end, whether it said so or said nothing.
    Next next = [this](const Reply& reply) {
        if (reply.answer != Answer::Accepted) {
            finish(Outcome::Unavailable);
            return;
        }
        terminateSession(reply);
    };
    if (sessionId.isEmpty())
        send({Bus::System,
              login1,
              login1Path,
              login1Manager,
              "GetSessionByPID",
              {QVariant::fromValue(static_cast<quint32>(QCoreApplication::applicationPid()))}},
             std::move(next));
    else
        send({Bus::System,
              login1,
              login1Path,
              login1Manager,
              "GetSession",
              {QString::fromLocal8Bit(sessionId)}},
             std::move(next));
}

void SessionControl::terminateSession(const Reply& lookup) {
    const QString path = lookup.values.size() == 1
                             ? lookup.values.constFirst().value<QDBusObjectPath>().path()
                             : QString();
    if (path.isEmpty()) {
        finish(Outcome::Unavailable);
        return;
    }
    send({Bus::System, login1, path, "org.freedesktop.login1.Session", "Terminate", {}},
         [this](const Reply& reply) { finish(actionOutcome(reply.answer)); });
}

void SessionControl::finish(Outcome outcome) {
    run_.reset();
    emit finished(outcome);
}

}  // namespace session
