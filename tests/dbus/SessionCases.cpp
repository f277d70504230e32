/*
 * Holds the tables of test cases for ending and restarting a session, and the descriptions of the
 * desktop services those cases run against. A case names its services as short entries, "key" or
 * "key=behaviour"; entryFor() and the two behaviour lookups read them, and MemoryBus builds its
 * objects from the result. The expected calls are written as text in the form MemoryBus records,
 * which is why formatValue() is shared and withPid() fills in the process id. The last two
 * functions feed the tables to Qt Test as data rows, so their columns and the order of the
 * streamed values must agree.
 */
#include "SessionCases.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QTest>

namespace cases {

using session::Outcome;
using session::Request;

// The key is both what a case writes in its service list and what stands first in a recorded call,
// so renaming one means changing the expected calls too. The list is built on the first call and
// lives until the program ends, so references to it stay good.
const QList<Desktop>& desktops() {
    // Each method comes with its input signature, which MemoryBus compares as text with the types
    // actually sent: "bb" is two booleans, "iii" three signed ints, "" no arguments. Method names
    // are matched by case as well, so "logout" and "Logout" are different calls. The first three
    // rows share one name and path, so a case should list only one of them: with more, the last
    // one here would take every call.
    static const QList<Desktop> list{
        {"gnome",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"}, {"Reboot", ""}, {"Shutdown", ""}}},
        // Under GNOME's name: MATE's manager has no Reboot, Cinnamon's has both (its Reboot asks
        // a question of its own).
        {"mate",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"}, {"RequestReboot", ""}, {"RequestShutdown", ""}, {"Shutdown", ""}}},
        {"cinnamon",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"},
          {"Reboot", ""},
          {"RequestReboot", ""},
          {"Shutdown", ""},
          {"RequestShutdown", ""}}},
        {"kde",
         "org.kde.Shutdown",
         "/Shutdown",
         "org.kde.Shutdown",
         {{"logout", ""}, {"logoutAndReboot", ""}, {"logoutAndShutdown", ""}}},
        // Plasma's session server: a caller must go through org.kde.Shutdown, never here.
        {"ksmserver",
         "org.kde.ksmserver",
         "/KSMServer",
         "org.kde.KSMServerInterface",
         {{"logout", "iii"}, {"canShutdown", ""}}},
        {"xfce",
         "org.xfce.SessionManager",
         "/org/xfce/SessionManager",
         "org.xfce.Session.Manager",
         {{"Logout", "bb"}, {"Restart", "b"}, {"Shutdown", "b"}}},
        {"lxqt",
         "org.lxqt.session",
         "/LXQtSession",
         "org.lxqt.session",
         {{"logout", ""}, {"reboot", ""}, {"powerOff", ""}}},
        // Xfce's settings daemon, asked for the user's "save session on logout".
        {"xfconf",
         "org.xfce.Xfconf",
         "/org/xfce/Xfconf",
         "org.xfce.Xfconf",
         {{"GetProperty", "ss"}}},
    };
    return list;
}

// Tells whether a desktop's service is there for a case and how it behaves. The first entry that
// matches wins, so in "kde", "kde=refuse" the second has no effect. The order of entries for
// different desktops does not matter here, since MemoryBus asks once for each desktop.
std::optional<Entry> entryFor(const Desktop& desktop, const QStringList& services) {
    for (const QString& entry : services) {
        // An entry without "=" is all key. "xfconf=stuck-on" splits into "xfconf" and "stuck-on",
        // while "gnome" gives "gnome" and an empty behaviour; anything after a second "=" stays
        // part of the behaviour.
        const QString key = entry.section('=', 0, 0);
        const QString behaviour = entry.section('=', 1);
        // Named by its own key, the service is already running and owns its name from the start.
        if (key == desktop.key) return Entry{behaviour, false};
        // Both Plasma entries put the shutdown service on the bus as one that is started by the
        // first call to it. Until then its name has no owner, so a caller that only asks
        // NameHasOwner for it would miss it.
        if (desktop.key == QLatin1String("kde") &&
            (key == QLatin1String("plasma") || key == QLatin1String("plasma-installed")))
            return Entry{behaviour, true};
        // The session server comes with "plasma" but not with "plasma-installed", and this is what
        // tells a running Plasma session from one merely installed. The behaviour is not passed
        // on: "plasma=refuse" makes the shutdown service refuse, not this one.
        if (desktop.key == QLatin1String("ksmserver") && key == QLatin1String("plasma"))
            return Entry{};
    }
    // No value means that the service is missing from the bus altogether, unlike an Entry with an
    // empty behaviour, which is a service that answers normally.
    return std::nullopt;
}

namespace {

// For the keys that are not desktops. A missing entry and a bare key both give an empty string, so
// a case cannot tell them apart, and MemoryBus takes either as normal behaviour.
QString behaviourOf(const QString& key, const QStringList& services) {
    for (const QString& entry : services) {
        if (entry.section('=', 0, 0) == key) return entry.section('=', 1);
    }
    return {};
}

}  // namespace

// The one behaviour goes to logind's manager and to both of its sessions, so "logind=slow" delays
// GetSession and then Terminate as well.
QString logindBehaviour(const QStringList& services) {
    return behaviourOf(QStringLiteral("logind"), services);
}

// "bus" describes the daemon and matches no desktop key, so it adds no service. MemoryBus knows
// "stuck" and "stalls"; any other word changes nothing.
QString busBehaviour(const QStringList& services) {
    return behaviourOf(QStringLiteral("bus"), services);
}

// A row reads: name, request, services, session id, time for the whole request, expected outcome,
// expected calls, and whether it also belongs to the real-bus run. The calls are the full list in
// order, so a service that must be left alone is tested by its absence. In "end: GNOME comes
// first" all four managers are there, and the single "gnome Logout(1)" shows that the other three
// were not asked.
const QList<RequestCase>& requestCases() {
    const auto end = Request::End;
    const auto restart = Request::Restart;
    const int normal = kDefaultTimeoutMs;
    // The rows with a "hang" use this, since such a request lasts until its time is up. MemoryBus
    // only moves its clock, but a row marked real has to wait that time out.
    const int brief = kShortTimeoutMs;
    // Gives the flag at the end of a row a readable name; a row that leaves it out takes the
    // default of RequestCase.
    const bool real = true;
    // Declined stands in the rows where a session manager was asked and refused or kept silent, or
    // where logind's final action got no answer in time. Unavailable stands where logind refused,
    // where only its lookup went out, or where nobody could be asked. So "logind=hang" gives
    // Unavailable for End, stuck at GetSession, but Declined for Restart, whose first call is
    // already the Reboot. The rows with 1000 ms list both slow calls although the request fails,
    // because a call is recorded before its time is judged.
    static const QList<RequestCase> list{
        // End: the first session manager present that accepts; logind only when none is there.
        {"end: GNOME", end, QStringList{"gnome"}, "c7", normal, Outcome::Accepted,
         QStringList{"gnome Logout(1)"}, real},
        {"end: KDE", end, QStringList{"kde"}, "c7", normal, Outcome::Accepted,
         QStringList{"kde logout()"}},
        {"end: Plasma starts its shutdown service", end, QStringList{"plasma"}, "c7", normal,
         Outcome::Accepted, QStringList{"kde logout()"}, real},
        {"end: Plasma refuses, logind stays out", end, QStringList{"plasma=refuse"}, "c7", normal,
         Outcome::Declined, QStringList{"kde logout()"}},
        {"end: Plasma installed beside Xfce is left alone", end,
         QStringList{"plasma-installed", "xfce"}, "c7", normal, Outcome::Accepted,
         QStringList{"xfce Logout(false, true)"}, real},
        {"end: Plasma installed, no session manager: logind", end, QStringList{"plasma-installed"},
         "c7", normal, Outcome::Accepted, QStringList{"logind GetSession(c7)", "c7 Terminate()"}},
        {"end: Xfce", end, QStringList{"xfce"}, "c7", normal, Outcome::Accepted,
         QStringList{"xfce Logout(false, true)"}},
        // Xfce's allow_save saves the session whenever true and never when false, so it carries
        // the user's own setting.
        {"end: Xfce, saving on logout turned off", end, QStringList{"xfce", "xfconf=off"}, "c7",
         normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Logout(false, false)"},
         real},
        {"end: Xfce, saving on logout turned on", end, QStringList{"xfce", "xfconf=on"}, "c7",
         normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Logout(false, true)"}},
        {"end: Xfce, saving never set: Xfce's default", end, QStringList{"xfce", "xfconf"}, "c7",
         normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Logout(false, true)"},
         real},
        {"end: Xfce, settings stuck: not saved, still asked in time", end,
         QStringList{"xfce", "xfconf=stuck-on"}, "c7", normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Logout(false, false)"}},
        {"end: LXQt", end, QStringList{"lxqt"}, "c7", normal, Outcome::Accepted,
         QStringList{"lxqt logout()"}, real},
        {"end: GNOME comes first", end, QStringList{"lxqt", "xfce", "kde", "gnome"}, "c7", normal,
         Outcome::Accepted, QStringList{"gnome Logout(1)"}},
        {"end: KDE before Xfce", end, QStringList{"lxqt", "xfce", "kde"}, "c7", normal,
         Outcome::Accepted, QStringList{"kde logout()"}},
        {"end: Xfce before LXQt", end, QStringList{"lxqt", "xfce"}, "c7", normal, Outcome::Accepted,
         QStringList{"xfce Logout(false, true)"}},
        {"end: a refusal passes on to the next", end,
         QStringList{"gnome=refuse", "kde=refuse", "xfce"}, "c7", normal, Outcome::Accepted,
         QStringList{"gnome Logout(1)", "kde logout()", "xfce Logout(false, true)"}, real},
        {"end: managers refuse, logind stays out", end, QStringList{"gnome=refuse", "lxqt=refuse"},
         "c7", normal, Outcome::Declined, QStringList{"gnome Logout(1)", "lxqt logout()"}},
        {"end: logind, session from XDG_SESSION_ID", end, QStringList{}, "c7", normal,
         Outcome::Accepted, QStringList{"logind GetSession(c7)", "c7 Terminate()"}},
        {"end: logind, session of this process", end, QStringList{}, "", normal, Outcome::Accepted,
         QStringList{"logind GetSessionByPID(%pid)", "c8 Terminate()"}, real},
        {"end: logind, unknown session", end, QStringList{}, "c99", normal, Outcome::Unavailable,
         QStringList{"logind GetSession(c99)"}, real},
        {"end: logind refuses", end, QStringList{"logind=refuse"}, "c7", normal,
         Outcome::Unavailable, QStringList{"logind GetSession(c7)", "c7 Terminate()"}},

        // MATE and Cinnamon: logged out as GNOME is; rebooted through the call that asks nothing
        // more, which GNOME lacks (its Reboot is asked once the manager says it has no such call).
        {"end: MATE", end, QStringList{"mate"}, "c7", normal, Outcome::Accepted,
         QStringList{"mate Logout(1)"}},
        {"restart: MATE, which has no Reboot", restart, QStringList{"mate"}, "c7", normal,
         Outcome::Accepted, QStringList{"mate RequestReboot()"}, real},
        {"restart: Cinnamon, without its second question", restart, QStringList{"cinnamon"}, "c7",
         normal, Outcome::Accepted, QStringList{"cinnamon RequestReboot()"}},
        {"restart: MATE refuses, logind stays out", restart, QStringList{"mate=refuse"}, "c7",
         normal, Outcome::Declined, QStringList{"mate RequestReboot()"}},
        {"restart: Cinnamon refuses, its Reboot is not tried", restart,
         QStringList{"cinnamon=refuse"}, "c7", normal, Outcome::Declined,
         QStringList{"cinnamon RequestReboot()"}},

        // Restart: the session manager's reboot, else logind's, which may ask for a password.
        {"restart: GNOME", restart, QStringList{"gnome"}, "c7", normal, Outcome::Accepted,
         QStringList{"gnome Reboot()"}, real},
        {"restart: KDE", restart, QStringList{"kde"}, "c7", normal, Outcome::Accepted,
         QStringList{"kde logoutAndReboot()"}},
        {"restart: Plasma starts its shutdown service", restart, QStringList{"plasma"}, "c7",
         normal, Outcome::Accepted, QStringList{"kde logoutAndReboot()"}},
        {"restart: Plasma before Xfce", restart, QStringList{"xfce", "plasma"}, "c7", normal,
         Outcome::Accepted, QStringList{"kde logoutAndReboot()"}},
        {"restart: Plasma installed, no session manager: logind", restart,
         QStringList{"plasma-installed"}, "c7", normal, Outcome::Accepted,
         QStringList{"logind Reboot(true) interactive"}},
        {"restart: Xfce", restart, QStringList{"xfce"}, "c7", normal, Outcome::Accepted,
         QStringList{"xfce Restart(true)"}},
        {"restart: Xfce, saving on logout turned off", restart, QStringList{"xfce", "xfconf=off"},
         "c7", normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Restart(false)"}},
        {"restart: Xfce, saving on logout turned on", restart, QStringList{"xfce", "xfconf=on"},
         "c7", normal, Outcome::Accepted,
         QStringList{"xfconf GetProperty(xfce4-session, /general/SaveOnExit)",
                     "xfce Restart(true)"}},
        {"restart: GNOME comes first", restart, QStringList{"xfce", "kde", "gnome"}, "c7", normal,
         Outcome::Accepted, QStringList{"gnome Reboot()"}},
        {"restart: KDE before Xfce", restart, QStringList{"xfce", "kde"}, "c7", normal,
         Outcome::Accepted, QStringList{"kde logoutAndReboot()"}},
        {"restart: a refusal passes on to the next", restart, QStringList{"gnome=refuse", "xfce"},
         "c7", normal, Outcome::Accepted, QStringList{"gnome Reboot()", "xfce Restart(true)"}},
        {"restart: manager refuses, logind stays out", restart, QStringList{"kde=refuse"}, "c7",
         normal, Outcome::Declined, QStringList{"kde logoutAndReboot()"}},
        {"restart: LXQt", restart, QStringList{"lxqt"}, "c7", normal, Outcome::Accepted,
         QStringList{"lxqt reboot()"}},
        {"restart: Xfce before LXQt", restart, QStringList{"lxqt", "xfce"}, "c7", normal,
         Outcome::Accepted, QStringList{"xfce Restart(true)"}},
        {"restart: LXQt refuses, logind stays out", restart, QStringList{"lxqt=refuse"}, "c7",
         normal, Outcome::Declined, QStringList{"lxqt reboot()"}},
        {"restart: logind", restart, QStringList{}, "", normal, Outcome::Accepted,
         QStringList{"logind Reboot(true) interactive"}, real},
        {"restart: logind refuses", restart, QStringList{"logind=refuse"}, "", normal,
         Outcome::Unavailable, QStringList{"logind Reboot(true) interactive"}},

        // Services that answer too late: the whole request gives up within its time.
        {"end: GNOME never answers, nobody else is asked", end, QStringList{"gnome=hang", "kde"},
         "c7", brief, Outcome::Declined, QStringList{"gnome Logout(1)"}, real},
        {"end: logind never answers", end, QStringList{"logind=hang"}, "c7", brief,
         Outcome::Unavailable, QStringList{"logind GetSession(c7)"}},
        {"restart: KDE never answers", restart, QStringList{"kde=hang"}, "c7", brief,
         Outcome::Declined, QStringList{"kde logoutAndReboot()"}},
        {"restart: logind never answers", restart, QStringList{"logind=hang"}, "", brief,
         Outcome::Declined, QStringList{"logind Reboot(true) interactive"}},
        // A bus that does not say who is there may have a busy manager on it: nobody else is
        // asked, and a manager that had its say was the answer.
        {"end: the session bus says nothing, logind stays out", end, QStringList{"bus=stuck"}, "c7",
         normal, Outcome::Unavailable, QStringList{}},
        {"end: a manager refused, then the bus stalls", end,
         QStringList{"gnome=refuse", "xfce", "bus=stalls"}, "c7", normal, Outcome::Declined,
         QStringList{"gnome Logout(1)"}},
        {"end: two slow logind calls share the time", end, QStringList{"logind=slow"}, "c7", 1000,
         Outcome::Declined, QStringList{"logind GetSession(c7)", "c7 Terminate()"}, real},
        {"restart: two slow managers share the time", restart,
         QStringList{"gnome=slow-refuse", "kde=slow"}, "c7", 1000, Outcome::Declined,
         QStringList{"gnome Reboot()", "kde logoutAndReboot()"}},
    };
    return list;
}

// MemoryBus records the real process id, which is not known when the table is written, so the
// expected calls must pass through here before they are compared. In a process with id 4242,
// "logind GetSessionByPID(%pid)" becomes "logind GetSessionByPID(4242)"; calls without the mark
// come back unchanged. The list is taken by value, so the shared table keeps its mark.
QStringList withPid(QStringList calls) {
    calls.replaceInStrings("%pid", QString::number(QCoreApplication::applicationPid()));
    return calls;
}

QString formatValue(const QVariant& value) {
    // An object path is a type of its own, so its text is taken out explicitly and shows like a
    // plain string.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    // Booleans come out as "true" and "false" and numbers in decimal, as in "xfce Logout(false,
    // true)". The type is lost here: a signed and an unsigned 1 both show as "1", so MemoryBus
    // checks the signature separately.
    return value.toString();
}

// Here the state of the two buses varies, not the services: the first Place is the session bus,
// the second the system bus. A session bus that is dead or absent leaves the way to logind open,
// while a stopped one closes it even when the system bus works.
const QList<MissingBusCase>& missingBusCases() {
    const auto dead = Place::Dead;
    const auto absent = Place::Absent;
    const auto silent = Place::Stopped;
    const auto privateBus = Place::Working;
    // An empty list is an expectation in itself: no service may have been asked anything.
    const QStringList none;
    static const QList<MissingBusCase> list{
        {"end: nothing listens", Request::End, dead, dead, Outcome::Unavailable, none},
        {"restart: nothing listens", Request::Restart, dead, dead, Outcome::Unavailable, none},
        {"end: no socket", Request::End, absent, absent, Outcome::Unavailable, none},
        {"restart: no socket", Request::Restart, absent, absent, Outcome::Unavailable, none},
        {"end: unusable address", Request::End, Place::Unusable, Place::Unusable,
         Outcome::Unavailable, none},
        {"end: both buses stopped", Request::End, silent, silent, Outcome::Unavailable, none},
        {"restart: no session bus, system bus stopped", Request::Restart, absent, silent,
         Outcome::Unavailable, none},
        // A session manager may be behind a stopped bus: logind does not end the session under it.
        {"end: session bus stopped, logind not asked", Request::End, silent, privateBus,
         Outcome::Unavailable, none},
        {"restart: session bus stopped, logind not asked", Request::Restart, silent, privateBus,
         Outcome::Unavailable, none},
        // Without a session bus there is no desktop to ask, so logind ends the session.
        {"end: no session bus, logind", Request::End, absent, privateBus, Outcome::Accepted,
         QStringList{"logind GetSession(c7)", "c7 Terminate()"}},
        {"restart: no session bus, logind", Request::Restart, dead, privateBus, Outcome::Accepted,
         QStringList{"logind Reboot(true) interactive"}},
    };
    return list;
}

// Each row covers two requests in one run, End and then Restart, with one expected outcome and one
// list of calls for both. With "xfce=slow" the Logout belongs to the first and the Restart to the
// second; with logind the first takes two calls, GetSession and Terminate. A further press that
// reached a service during the wait would show as an extra entry. No row lists "xfconf", so no
// GetProperty call is expected.
const QList<PressCase>& pressCases() {
    static const QList<PressCase> list{
        // A first "X" while its answer is still out, then "R" pressed after it came back.
        {"while a session manager answers slowly", QStringList{"xfce=slow"}, Outcome::Accepted,
         QStringList{"xfce Logout(false, true)", "xfce Restart(true)"}},
        {"after a refusal the next press asks again", QStringList{"xfce=slow-refuse"},
         Outcome::Declined, QStringList{"xfce Logout(false, true)", "xfce Restart(true)"}},
        {"while logind answers slowly", QStringList{"logind=slow"}, Outcome::Accepted,
         QStringList{"logind GetSession(c7)", "c7 Terminate()", "logind Reboot(true) interactive"}},
    };
    return list;
}

// To be called from a test's data function, since Qt Test accepts columns and rows only there. The
// test fetches the values by these column names and with these exact types, so a change here has
// to be made in the test as well.
void addRequestRows(bool onRealBusOnly) {
    QTest::addColumn<session::Request>("what");
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<session::Outcome>("expected");
    QTest::addColumn<QStringList>("calls");
    for (const RequestCase& row : requestCases()) {
        // Rows are skipped before newRow(), because a row once created must be given a value for
        // each column.
        if (onRealBusOnly && !row.onRealBus) continue;
        // The values must follow the order in which the columns were added; Qt Test checks their
        // types while the test runs, not when it is compiled. The calls are passed on as written,
        // with "%pid" still in them.
        QTest::newRow(row.name) << row.what << row.services << row.sessionId << row.timeoutMs
                                << row.expected << row.calls;
    }
}

// There are no columns for services, session id or time, so the test has to supply them itself.
// One row expects "logind GetSession(c7)", which it can only get if the session id is c7.
void addMissingBusRows() {
    QTest::addColumn<session::Request>("what");
    QTest::addColumn<Place>("session");
    QTest::addColumn<Place>("system");
    QTest::addColumn<session::Outcome>("expected");
    QTest::addColumn<QStringList>("calls");
    // No row is filtered out here, unlike in addRequestRows(): each case in the table is added for
    // every caller.
    for (const MissingBusCase& row : missingBusCases())
        QTest::newRow(row.name) << row.what << row.session << row.system << row.expected
                                << row.calls;
}

}  // namespace cases
