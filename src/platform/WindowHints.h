#pragma once

#include <QMargins>
#include <optional>

class QWidget;

// What the window manager is told about a window, so it frames, stacks and lists it as the
// design has it. Without a window system that takes such hints these do nothing.
namespace windowhints {

enum class Kind {
    // The gauge strip: no frame, on every workspace, out of the task bar and pager, and never
    // taking the keyboard focus on its own.
    Gauge,
    // Title bar and border, no control menu: no close, minimise or maximise box.
    WithoutControlMenu,
    // As above, with a close box that means the box's one answer.
    WithCloseBox,
};

// Marks a window; call it before the window is mapped (a shown window is marked anew). The
// strip's states are asked for again whenever the window manager drops them.
void mark(QWidget& window, Kind kind);

// Asks the window manager to keep the strip above ordinary windows or not, every time, even
// when it is asked for the state it should already have; false where the window system takes
// no such request (the caller then asks the toolkit).
bool setAbove(QWidget& window, bool above);

// Gives one of the program's windows the keyboard focus, as the program asks: the strip,
// which never takes it on its own, takes the window manager's offer of it for a moment.
void activate(QWidget& window);

// Asks the window manager which frame it will give the window; the answer comes later.
void requestFrame(QWidget& window);

// Whether a shown window comes back to the front only by being shown anew: a Wayland
// compositor tells no client that it minimised one of its windows, and may refuse to raise it.
bool raisedOnlyAfresh();

// Whether the window manager says it answers requestFrame.
bool answersFrameRequests();

// The frame the window manager said it gives the window, if it has said so.
std::optional<QMargins> frame(const QWidget& window);

}  // namespace windowhints
