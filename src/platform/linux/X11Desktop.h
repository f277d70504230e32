#pragma once

#include <QRect>
#include <optional>

namespace x11 {

// The desktop's work area as the window manager publishes it (_NET_WORKAREA, for the current
// workspace), in the X server's pixels; none without X or without such a window manager.
std::optional<QRect> workArea();

}  // namespace x11
