#pragma once

#include <QByteArray>
#include <QString>

// Whether the toolkit will find a window system to show the program on. Without one it
// aborts, so start-up asks first and ends with a plain message instead.
namespace display {

// The toolkit's own options that choose the window system; empty when not given.
struct Options {
    QString platform;    // -platform
    QString pluginPath;  // -platformpluginpath
    QString xDisplay;    // -display
};

// Empty when a platform the toolkit would pick can be reached, else why none can, in one
// line; the environment supplies what the options leave open. Needs a QCoreApplication (the
// plugin paths). chosen, when given, gets the name of the platform that can.
QString problem(const Options& options, QString* chosen = nullptr);

// The toolkit's platform when the user chose none (no -platform, QT_QPA_PLATFORM empty): X
// where -display or DISPLAY reaches a server, else Wayland where a compositor answers; empty
// leaves the toolkit its own choice. A DISPLAY that reaches neither stays X, so problem() names it.
QByteArray defaultPlatform(const Options& options);

// Settles what the toolkit needs to know about the platform chosen before it starts: on
// Wayland it draws no title bars of its own, which would give every window minimise, maximise
// and close buttons that the program's windows do not have.
void prepare(const QString& platform);

// Whether a platform that loads gives a screen; empty when it does, else why not, in one line.
// Some platforms abort the program when they find none (a frame buffer or GPU that is not
// there), so any but the X and Wayland ones, checked by problem(), are tried in a child process
// given the same arguments. Runs with no application object.
QString screenProblem(const QString& platform, int argc, char** argv);

}  // namespace display
