#pragma once

#include <QMargins>
#include <QPoint>
#include <QWidget>

namespace frameplace {

// Moves a top-level window so that its outer frame's top-left corner lands at `at`, for a
// window whose frame the toolkit may not know yet: frame is the one the window manager gives
// it.
inline void moveOuterTo(QWidget& window, const QPoint& at, const QMargins& frame) {
    // Before the native window exists the toolkit takes a position as the frame's, and adds
    // the frame when it shows the window.
    if (!window.testAttribute(Qt::WA_WState_Created)) {
        window.move(at);
        return;
    }
    // Afterwards it adds the frame it knows of, which is none until the window is framed.
    const QPoint assumed = window.geometry().topLeft() - window.pos();
    window.move(at + QPoint(frame.left(), frame.top()) - assumed);
}

}  // namespace frameplace
