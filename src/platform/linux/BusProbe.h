#pragma once

#include <QByteArray>

// A bounded look at a D-Bus daemon before anything connects to it. A connection to a daemon
// that is stopped waits in its authentication without end, and the toolkit's connections (its
// accessibility bridge, its platform theme) are made on the window thread, one after another.
namespace busprobe {

enum class State {
    // The daemon answered, so a connection to it goes through.
    Answers,
    // It took the connection but said nothing in time: stopped, or too busy to serve.
    Silent,
    // Nothing takes a connection there, so one fails at once.
    Absent,
};

// The session bus as the program found it at its first call: DBUS_SESSION_BUS_ADDRESS, else the
// user's bus in XDG_RUNTIME_DIR; empty when there is neither.
QByteArray sessionAddress();
// DBUS_SYSTEM_BUS_ADDRESS, else the system's own socket.
QByteArray systemAddress();

// Connects to the first of the address's entries that takes a connection and asks it to
// authenticate, waiting at most timeoutMs in all. Transports it cannot look at (say launchd)
// count as Answers, so they are left to the D-Bus library as before.
State probe(const QByteArray& address, int timeoutMs);

// How long start-up waits for the session bus before it keeps the toolkit off it for the run.
inline constexpr int kStartUpTimeoutMs = 1000;

// Keeps the toolkit off a session bus that does not answer within kStartUpTimeoutMs, for the
// rest of the run; sessionAddress() still names it. Run before the toolkit starts.
void keepToolkitOffSilentBus();

}  // namespace busprobe
