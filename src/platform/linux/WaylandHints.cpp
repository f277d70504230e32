/*
 * Detects Wayland by Qt's platform name.
 */
#include <QGuiApplication>

#include "platform/WindowHints.h"

namespace windowhints {

// Matching the prefix also accepts "wayland-egl"; "xcb" gives false.
bool raisedOnlyAfresh() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace windowhints
