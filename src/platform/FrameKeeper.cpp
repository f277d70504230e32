#include "platform/FrameKeeper.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/FramePlace.h"
#include "platform/Screen.h"
#include "platform/Units.h"

namespace {

// A window manager frames a window as it maps it; the frame is known by then, or a little
// later where it tells it separately. One that does not frame it (or none at all) gives it
// none: after this long the window is left where it is.
constexpr int kFramedWithinMs = 400;

bool frameless(const QWidget& window) {
    return window.windowFlags() & Qt::FramelessWindowHint;
}

// The frame the toolkit reads for a shown window, if it is one: none before the window is
// framed, and while the window manager is still building the frame the toolkit may read its
// size from a frame window smaller than the window (negative margins).
std::optional<QMargins> framedBy(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle || !window.isVisible()) return std::nullopt;
    const QMargins m = handle->frameMargins();
    if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return std::nullopt;
    return m;
}

}  // namespace

FrameKeeper::FrameKeeper(Screen& screen) : screen_(screen) {}

FrameKeeper::~FrameKeeper() {
    for (const Entry& e : entries_) {
        if (!e.window) continue;
        e.window->removeEventFilter(this);
        if (QWindow* handle = e.window->windowHandle()) handle->removeEventFilter(this);
    }
}

FrameKeeper::Entry* FrameKeeper::entryOf(const QWidget* window) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [window](const Entry& e) { return e.window == window; });
    return it == entries_.end() ? nullptr : &*it;
}

void FrameKeeper::track(QWidget& window) {
    if (entryOf(&window)) return;
    Entry entry;
    entry.window = &window;
    entries_.push_back(entry);
    connect(&window, &QObject::destroyed, this, [this](QObject* gone) {
        std::erase_if(entries_, [gone](const Entry& e) { return !e.window || e.window == gone; });
    });
}

void FrameKeeper::ask(QWidget& window, windowhints::Kind kind) {
    if (!learnt_.isNull()) return;
    // The frame depends on the marks, which must be there first.
    windowhints::mark(window, kind);
    windowhints::requestFrame(window);
}

QMargins FrameKeeper::frameOf(const QWidget& window) const {
    if (frameless(window)) return {};
    if (const std::optional<QMargins> own = framedBy(window)) return *own;
    // Before the window is mapped, what the window manager said it will give it, or gave
    // another of these windows: they all have the same frame.
    if (const std::optional<QMargins> told = windowhints::frame(window); told && !told->isNull())
        learnt_ = *told;
    for (const Entry& e : entries_) {
        if (!learnt_.isNull()) break;
        if (!e.window || frameless(*e.window)) continue;
        if (const std::optional<QMargins> told = windowhints::frame(*e.window); told)
            learnt_ = *told;
    }
    return learnt_;
}

void FrameKeeper::centre(QWidget& window) {
    track(window);
    const QRect area = screen_.screenTwips();
    const QMargins frame = frameOf(window);
    const QSize outer = window.size().grownBy(frame);
    const int top = area.y() + area.height() / 2 - twips::fromPixels(outer.height()) / 2;
    const int left = area.x() + area.width() / 2 - twips::fromPixels(outer.width()) / 2;
    const QPoint at = twips::point(left, top);
    frameplace::moveOuterTo(window, at, frame);
    Entry* e = entryOf(&window);
    e->centred = true;
    e->centredWith = frame;
    e->centredAt = at;
}

void FrameKeeper::forget(QWidget& window) {
    if (Entry* e = entryOf(&window)) e->centred = false;
}

void FrameKeeper::shown(QWidget& window) {
    if (frameless(window)) return;
    track(window);
    // The toolkit adds the frame it knows to a centred window's place as it maps it; a new
    // native window under a window manager has none yet. What the window manager told us
    // for these windows places it by its client position instead, so it is mapped centred.
    if (entryOf(&window)->centred && window.windowHandle() && !framedBy(window) &&
        !frameOf(window).isNull())
        centre(window);
    followUntilFramed(window);
}

void FrameKeeper::followUntilFramed(QWidget& window) {
    Entry* e = entryOf(&window);
    if (e->awaitingFrame) return;
    e->awaitingFrame = true;
    e->freshlyMapped = !framedBy(window);
    // The window manager's framing shows as the window's move into its frame and as its first
    // exposure; the toolkit has read the frame by then.
    window.installEventFilter(this);
    if (QWindow* handle = window.windowHandle()) handle->installEventFilter(this);
    // For a window manager that frames it without either, or tells the frame only later.
    // Gone with the keeper or with the window, whichever goes first.
    QTimer::singleShot(kFramedWithinMs, this, [this, w = QPointer<QWidget>(&window)] {
        if (w) checkFrame(*w, true);
    });
}

void FrameKeeper::checkFrame(QWidget& window, bool done) {
    Entry* e = entryOf(&window);
    if (!e || !e->awaitingFrame) return;
    if (const std::optional<QMargins> frame = framedBy(window)) {
        learnt_ = *frame;
        // A move asked for while the window manager was still framing the window may have
        // been taken by the client's corner: the last look puts the frame where it belongs.
        // Only at a first mapping, and only by up to a frame's size: further is the user's move.
        const QPoint off = window.frameGeometry().topLeft() - e->centredAt;
        const bool misplaced = done && e->freshlyMapped && !off.isNull() &&
                               std::abs(off.x()) <= frame->left() + frame->right() &&
                               std::abs(off.y()) <= frame->top() + frame->bottom();
        if (e->centred && (e->centredWith != *frame || misplaced)) centre(window);
    }
    if (!done) return;
    e->awaitingFrame = false;
    window.removeEventFilter(this);
    if (QWindow* h = window.windowHandle()) h->removeEventFilter(this);
}

bool FrameKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Expose) {
        QWidget* window = qobject_cast<QWidget*>(watched);
        if (const auto* handle = qobject_cast<QWindow*>(watched))
            for (const Entry& e : entries_)
                if (e.window && e.window->windowHandle() == handle) window = e.window;
        // Followed until the time allowed is up: a window manager may tell a frame, then
        // another.
        if (window) checkFrame(*window, false);
    }
    return QObject::eventFilter(watched, event);
}
