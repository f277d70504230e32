#pragma once

#include <QMargins>
#include <optional>

class QWidget;

// What the window manager is told about a window, so it frames, stacks and lists it as the
// design has it. Without a window system that takes such hints these do nothing.
namespace windowhints {

enum class Kind {
    // The gauge strip: no frame, on every workspace, out of the task bar and pager.
    Gauge,
    // Title bar and border, no control menu: no close, minimise or maximise box.
    WithoutControlMenu,
    // As above, with a close box that means the box's one answer.
    WithCloseBox,
};

// Marks a window; call it before the window is mapped (a shown window is marked anew).
void mark(QWidget& window, Kind kind);

// Asks the window manager which frame it will give the window; the answer comes later.
void requestFrame(QWidget& window);

// Whether a shown window comes back to the front only by being shown anew: a Wayland
// compositor tells no client that it minimised one of its windows, and may refuse to raise it.
bool raisedOnlyAfresh();

// The frame the window manager said it gives the window, if it has said so.
std::optional<QMargins> frame(const QWidget& window);

}  // namespace windowhints
