#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Where the strip stands among the other windows: above them or not, at the screen's edge.
class Stacking {
public:
    Stacking() = default;
    virtual ~Stacking() = default;
    Stacking(const Stacking&) = delete;
    Stacking& operator=(const Stacking&) = delete;

    // Makes a window stay above ordinary windows or stop doing so, without moving or activating it.
    virtual void SetWindowPos(QWidget& window, bool topmost) = 0;
    // Shows the strip in a place the compositor keeps at the screen's right edge and its top or
    // bottom one, of size pixels, margins from those edges, clear of bars; false where there
    // is none and the strip is a window like any other.
    virtual bool placeAtEdge(QWidget& strip, const QSize& size, bool top, const QMargins& margins) {
        Q_UNUSED(strip);
        Q_UNUSED(size);
        Q_UNUSED(top);
        Q_UNUSED(margins);
        return false;
    }
};
