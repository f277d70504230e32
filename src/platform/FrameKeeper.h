#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <vector>

#include "platform/WindowHints.h"

class QWidget;
class Screen;

// Keeps framed windows centred on the work area by their outer frame. A window is placed by
// the frame it is expected to get before the window manager has framed it, and again once it
// is framed, should the frame be another (or, at its first mapping, the place not be taken). The
// frame is learnt from the window manager's answer to a request, from its property on a window, or
// from a window it framed: it frames all of the program's framed windows alike.
class FrameKeeper final : public QObject {
public:
    explicit FrameKeeper(Screen& screen);
    ~FrameKeeper() override;

    // A window whose frame counts for the others; it is followed until it is destroyed.
    void track(QWidget& window);
    // Asks the window manager which frame a window of this kind gets, before any is shown;
    // nothing when a frame is known already.
    void ask(QWidget& window, windowhints::Kind kind);

    // Places a window's outer frame in the middle of the work area.
    void centre(QWidget& window);
    // The window no longer counts as centred.
    void forget(QWidget& window);
    // To be called as a window is shown, before it is mapped: a centred window is placed again
    // by the frame the window manager said it gives these windows, and then once it is framed.
    void shown(QWidget& window);

    // The frame around a window's client area as far as known: its own once it is framed,
    // else what the window manager said of it or of another of these windows, else the last
    // one learnt, else none.
    QMargins frameOf(const QWidget& window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        bool centred = false;
        QMargins centredWith;
        // Where the centring put the outer frame's top-left corner, in pixels.
        QPoint centredAt;
        // Between its showing and its first frame, or the time allowed for one.
        bool awaitingFrame = false;
        // Shown before the window manager had framed it: a window restored or shown again
        // keeps the place the user may have moved it to.
        bool freshlyMapped = false;
    };
    Entry* entryOf(const QWidget* window);
    void followUntilFramed(QWidget& window);
    // Looks at the frame the window has now; done with it once it has one, or when done.
    void checkFrame(QWidget& window, bool done);

    Screen& screen_;
    std::vector<Entry> entries_;
    // The frame last learnt; used before a window is framed. Learnt while reading a size, hence
    // mutable.
    mutable QMargins learnt_;
};
