/*
 * Plays the session and system buses for a test without any process or real waiting. The
 * constructor turns a case's service list into objects, each with its methods and a behaviour
 * string. A caller must first get Connected from reach() for a bus; call() then finds the object
 * by bus, name and path, and handle() records the call and picks a reply and a delay. Delays only
 * move the shared elapsedMs_, which now() adds to a fixed start. Replies leave through answer(),
 * which posts them to the event loop or keeps them while held.
 */
#include "MemoryBus.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <utility>

#include "SessionCases.h"

using session::Answer;
using session::Bus;
using session::Reach;
using session::Reply;

using cases::formatValue;
using cases::login1;
using cases::sessionPathPrefix;

namespace {

// The types as the bus would carry them: a caller sending an int where the service wants an
// unsigned one is refused there.
QString signatureOf(const QVariantList& args) {
    // A type not listed becomes "?", which no method in the tables wants, so such a call is
    // refused. An unsigned 1 gives "u", and the pair false, true gives "bb".
    QString sent;
    for (const QVariant& arg : args) {
        const QMetaType type = arg.metaType();
        sent += type == QMetaType::fromType<quint32>()           ? u'u'
                : type == QMetaType::fromType<qint32>()          ? u'i'
                : type == QMetaType::fromType<bool>()            ? u'b'
                : type == QMetaType::fromType<QString>()         ? u's'
                : type == QMetaType::fromType<QDBusObjectPath>() ? u'o'
                                                                 : u'?';
    }
    return sent;
}

}  // namespace

MemoryBus::MemoryBus(const QStringList& services, Reach sessionBus, Reach systemBus)
    : session_(sessionBus), system_(systemBus) {
    const QString daemon = cases::busBehaviour(services);
    daemonStuck_ = daemon == QLatin1String("stuck");
    daemonStalls_ = daemon == QLatin1String("stalls");
    for (const cases::Desktop& desktop : cases::desktops()) {
        const std::optional<cases::Entry> entry = cases::entryFor(desktop, services);
        if (!entry) continue;
        // The last field is running: a service that the bus can start begins as not running, so
        // NameHasOwner denies it until a call has started it.
        Object object{desktop.key,       Bus::Session, desktop.service,  desktop.path,
                      desktop.interface, {},           entry->behaviour, !entry->activatable};
        for (const cases::Method& method : desktop.methods)
            object.methods.append({method.name, method.signature});
        objects_.append(object);
    }
    // Sessions c7 (active) and c8 of the test's own user; this process belongs to c8.
    const QString behaviour = cases::logindBehaviour(services);
    // logind and its two sessions are added whatever the case lists; an entry such as
    // "logind=refuse" only changes how they behave.
    objects_.append({QStringLiteral("logind"),
                     Bus::System,
                     login1,
                     cases::login1Path,
                     cases::login1Manager,
                     {{"GetSession", "s"}, {"GetSessionByPID", "u"}, {"Reboot", "b"}},
                     behaviour,
                     true});
    for (const char* id : {"c7", "c8"}) {
        objects_.append({QString::fromLatin1(id),
                         Bus::System,
                         login1,
                         sessionPathPrefix + QLatin1String(id),
                         cases::sessionInterface,
                         {{"Terminate", ""}},
                         behaviour,
                         true});
    }
}

// Real time spent in the test does not count, so time budgets come out the same on a slow machine.
MemoryBus::Clock::time_point MemoryBus::now() const {
    return start_ + std::chrono::milliseconds(elapsedMs_);
}

void MemoryBus::release() {
    held_ = false;
    // The list is emptied before the loop and each answer is posted rather than run here, so
    // callbacks start after release() returns, in the order they were queued.
    for (auto& deliver : std::exchange(waiting_, {})) answer(std::move(deliver), false);
}

// Even an immediate reply goes through a zero timer, so a callback never runs inside reach() or
// call(). With this object as context, pending callbacks are dropped when it is destroyed.
void MemoryBus::answer(std::function<void()> deliver, bool fromService) {
    if (held_ && fromService)
        waiting_.append(std::move(deliver));
    else
        QTimer::singleShot(0, this, std::move(deliver));
}

bool MemoryBus::owned(Bus bus, const QString& service) const {
    for (const Object& object : objects_) {
        if (object.bus == bus && object.service == service && object.running) return true;
    }
    return false;
}

void MemoryBus::reach(Bus bus, int budgetMs, Reached done) {
    const Reach state = bus == Bus::Session ? session_ : system_;
    (bus == Bus::Session ? reachedSession_ : reachedSystem_) = state == Reach::Connected;
    // Only a silent bus costs time, and then the whole budget; the other states are known at once.
    if (state == Reach::Silent) elapsedMs_ += budgetMs;
    answer([done = std::move(done), state] { done(state); }, false);
}

void MemoryBus::call(const session::Call& call, int timeoutMs, Answered done) {
    // The callback is moved out of done, so each path through call() may reply once and must then
    // return.
    const auto reply = [this, &done](Reply result, bool fromService = false) {
        answer([done = std::move(done), result = std::move(result)] { done(result); }, fromService);
    };
    if (!(call.bus == Bus::Session ? reachedSession_ : reachedSystem_)) {
        calls_ << QStringLiteral("error: %1 on a bus not reached").arg(call.method);
        reply({Answer::Silent, {}});
        return;
    }
    if (call.service == QLatin1String("org.freedesktop.DBus")) {
        if (daemonStuck_ || (daemonStalls_ && !calls_.isEmpty())) {
            elapsedMs_ += timeoutMs;
            reply({Answer::Silent, {}});
            return;
        }
        // Questions to the daemon are not added to calls_, so the expected lists name services
        // only.
        const bool asked = call.method == QLatin1String("NameHasOwner") &&
                           signatureOf(call.args) == QLatin1String("s");
        reply(asked ? Reply{Answer::Accepted, {owned(call.bus, call.args.constFirst().toString())}}
                    : Reply{Answer::Refused, {}});
        return;
    }
    // The search runs to the end: if a case lists two desktops with the same name and path, such
    // as gnome and mate, the later object gets the call.
    Object* target = nullptr;
    for (Object& object : objects_) {
        if (object.bus == call.bus && object.service == call.service && object.path == call.path)
            target = &object;
    }
    // No such name, or no such object under it.
    if (!target) {
        reply({Answer::Refused, {}});
        return;
    }
    // A call to a name the bus may start starts it.
    for (Object& object : objects_) {
        if (object.bus == call.bus && object.service == call.service) object.running = true;
    }
    int delayMs = 0;
    Reply result = handle(*target, call, &delayMs);
    // A delay equal to the timeout still counts as answered. A late call stays in calls_, because
    // handle() has already recorded it; only its reply turns into silence.
    if (delayMs > timeoutMs) {
        elapsedMs_ += timeoutMs;
        result = {Answer::Silent, {}};
    } else {
        elapsedMs_ += delayMs;
    }
    reply(std::move(result), true);
}

// The service's answer, and how long it takes to give it.
Reply MemoryBus::handle(Object& object, const session::Call& call, int* delayMs) {
    const auto method = std::find_if(object.methods.cbegin(), object.methods.cend(),
                                     [&call](const auto& m) { return m.first == call.method; });
    // An unknown method leaves no record and takes no time. GNOME has no RequestReboot, so trying
    // it first still leaves just "gnome Reboot()" in the list.
    if (object.interface != call.interface || method == object.methods.cend())
        return {Answer::Unknown, {}};
    QStringList shown;
    for (const QVariant& arg : call.args) shown << formatValue(arg);
    QString record =
        QStringLiteral("%1 %2(%3)").arg(object.key, call.method, shown.join(QStringLiteral(", ")));
    if (call.interactive) record += QStringLiteral(" interactive");
    const QString sent = signatureOf(call.args);
    // Wrong types are refused before the behaviour is looked at. A signed 1 to GNOME's Logout is
    // recorded as "gnome Logout(1) sent i, wants u".
    if (sent != method->second) {
        calls_ << record + QStringLiteral(" sent %1, wants %2").arg(sent, method->second);
        return {Answer::Refused, {}};
    }
    calls_ << record;

    const QString& behaviour = object.behaviour;
    // The start of the behaviour sets the delay and its end sets the answer, so "slow-refuse" is
    // slow and then refuses.
    if (behaviour == QLatin1String("hang") || behaviour.startsWith(QLatin1String("stuck")))
        *delayMs = cases::kHangMs;
    else if (behaviour.startsWith(QLatin1String("slow")))
        *delayMs = cases::kSlowMs;

    // Lookups answer like logind's; only the actions themselves refuse.
    if (call.method == QLatin1String("GetSession"))
        return {
            // Any id gets a path, even "c99". No object has that path, so a later Terminate on it
            // is refused in call() and not recorded.
            Answer::Accepted,
            {QVariant::fromValue(QDBusObjectPath(sessionPathPrefix + call.args[0].toString()))}};
    if (call.method == QLatin1String("GetSessionByPID")) {
        if (call.args[0].toUInt() != static_cast<quint32>(QCoreApplication::applicationPid()))
            return {Answer::Refused, {}};
        return {Answer::Accepted,
                {QVariant::fromValue(QDBusObjectPath(sessionPathPrefix + QLatin1String("c8")))}};
    }
    // This stands after the lookups, so with "logind=refuse" GetSession still succeeds and
    // Terminate is what fails.
    if (behaviour.endsWith(QLatin1String("refuse"))) return {Answer::Refused, {}};
    // The settings daemon: "on" and "off" as set by the user, nothing for a setting never made.
    if (call.method == QLatin1String("GetProperty")) {
        if (behaviour.endsWith(QLatin1String("on")) || behaviour.endsWith(QLatin1String("off")))
            return {Answer::Accepted,
                    {QVariant::fromValue(QDBusVariant(behaviour.endsWith(QLatin1String("on"))))}};
        return {Answer::Refused, {}};
    }
    return {Answer::Accepted, {}};
}
