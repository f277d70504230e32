#pragma once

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
// plugin paths).
QString problem(const Options& options);

}  // namespace display
