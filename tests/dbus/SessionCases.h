#pragma once

// The desktop-order table: which service session control asks, in which order, what each answer
// leads to. One table for the bus in memory, which runs every row in milliseconds, and for the
// private D-Bus, which runs the rows marked for it against mock services.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

#include "platform/linux/SessionControl.h"

namespace cases {

// How long a "hang" service keeps the caller waiting, and a "slow" one.
constexpr int kHangMs = 2000;
constexpr int kSlowMs = 600;
// The request most rows make, and the shorter one of the rows whose services never answer.
constexpr int kDefaultTimeoutMs = 4000;
constexpr int kShortTimeoutMs = 800;

struct Method {
    QString name;
    QString signature;  // its input
};

struct Desktop {
    QString key;
    QString service;
    QString path;
    QString interface;
    // Every method a mistaken caller might reach, so a wrong one shows up in the calls.
    QList<Method> methods;
};

const QList<Desktop>& desktops();

// logind as both buses place it.
inline const QString login1 = QStringLiteral("org.freedesktop.login1");
inline const QString login1Path = QStringLiteral("/org/freedesktop/login1");
inline const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
inline const QString sessionPathPrefix = QStringLiteral("/org/freedesktop/login1/session/");

// The entry of a case's services that brings up this desktop: "kde=refuse" gives kde the
// behaviour "refuse" ("hang", "slow", "slow-refuse"; the settings daemon's "on", "off", none,
// "stuck-on"). "plasma" is Plasma as a running session presents itself: its session server owned
// and org.kde.Shutdown only started on demand by a call to it; "plasma-installed" is Plasma
// installed but not running, the second alone. "logind=..." is logind's behaviour; "bus=stuck"
// a session bus whose daemon takes connections but never says who owns a name, "bus=stalls" one
// that stops saying once a service was called (on the bus in memory only).
struct Entry {
    QString behaviour;
    // Not running; started by a call to its name.
    bool activatable = false;
};
std::optional<Entry> entryFor(const Desktop& desktop, const QStringList& services);
QString logindBehaviour(const QStringList& services);
QString busBehaviour(const QStringList& services);

// Calls as "<service key> <method>(<arguments>)", oldest first: "gnome Logout(1)"; logind's
// own object is "logind", its sessions "c7" (active) and "c8" (this process's). "%pid" is
// this process's id; " interactive" follows a call that lets polkit ask for a password, which
// only the bus in memory sees.
struct RequestCase {
    const char* name;
    session::Request what;
    QStringList services;
    QString sessionId;
    int timeoutMs;
    session::Outcome expected;
    QStringList calls;
    // Run on the private D-Bus as well: each kind of answer and each protocol once.
    bool onRealBus = false;
};
const QList<RequestCase>& requestCases();
// calls with "%pid" made this process's id.
QStringList withPid(QStringList calls);
// An argument as the calls show it: an object path as its path, anything else as text.
QString formatValue(const QVariant& value);
// The columns what, services, sessionId, timeoutMs, expected and calls, and a row for each
// case (only those marked onRealBus, when so asked).
void addRequestRows(bool onRealBusOnly);

// A bus as a request finds it: an address where nothing listens, no socket, an address nobody
// could use, a daemon that takes connections and never answers (as one that is stopped), or a
// working one with logind on it (and no session manager).
enum class Place { Dead, Absent, Unusable, Stopped, Working };

struct MissingBusCase {
    const char* name;
    session::Request what;
    Place session;
    Place system;
    session::Outcome expected;
    QStringList calls;
};
const QList<MissingBusCase>& missingBusCases();
// The columns what, session, system, expected and calls, and a row for each case.
void addMissingBusRows();

// "X" pressed, a second press while its answer is out, then "R" once it came back.
struct PressCase {
    const char* name;
    QStringList services;
    session::Outcome expected;
    QStringList calls;
};
const QList<PressCase>& pressCases();

}  // namespace cases

Q_DECLARE_METATYPE(session::Request)
Q_DECLARE_METATYPE(cases::Place)
