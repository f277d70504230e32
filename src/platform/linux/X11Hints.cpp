#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/WindowHints.h"
#include "platform/linux/X11Desktop.h"

namespace {

// The Motif hints most window managers read for a window's decorations and functions.
enum : std::uint32_t {
    kHintFunctions = 1,
    kHintDecorations = 2,
    kFuncMove = 4,
    kFuncClose = 32,
    kDecorBorder = 2,
    kDecorTitle = 8,
};

// _NET_WM_STATE requests, the desktop number that means every workspace, and WM_HINTS.
enum : std::uint32_t {
    kStateRemove = 0,
    kStateAdd = 1,
    kSourceApplication = 1,
    kAllDesktops = 0xFFFFFFFFu,
    kInputHint = 1,
    kWmHintsLength = 9,
};

struct Reply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using ReplyPtr = std::unique_ptr<T, Reply>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

// Every atom these hints use, interned together: one round trip to the server, not one each.
constexpr const char* kAtomNames[] = {
    "_NET_WM_STATE",
    "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_STAYS_ON_TOP",
    "_NET_WM_DESKTOP",
    "_MOTIF_WM_HINTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_NET_SUPPORTED",
    "_NET_ACTIVE_WINDOW",
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Atoms live as long as the server; the program has one connection.
    static const QHash<QByteArray, xcb_atom_t> known = [c] {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const char* n : kAtomNames)
            cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(n)), n));
        QHash<QByteArray, xcb_atom_t> atoms;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const ReplyPtr<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(c, cookies[i], nullptr));
            if (reply) atoms.insert(QByteArray(kAtomNames[i]), reply->atom);
        }
        return atoms;
    }();
    return known.value(QByteArray(name), XCB_ATOM_NONE);
}

// The native window of a widget that may not be shown yet; made now if need be.
xcb_window_t nativeWindow(QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

std::vector<std::uint32_t> values(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                  xcb_atom_t type, std::uint32_t length = 64) {
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, length), nullptr));
    std::vector<std::uint32_t> found;
    if (!reply || reply->format != 32 || reply->type != type) return found;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    found.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
    return found;
}

// The whole list: a window manager's _NET_SUPPORTED runs past 64 atoms (icewm's has 81).
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    return values(c, w, property, XCB_ATOM_ATOM, 1024);
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void setCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                  const std::vector<std::uint32_t>& list) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
}

// A request to the window manager about a mapped window, sent as EWMH has clients send them:
// to the root, for the window manager to carry out.
void ask(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type,
         const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

void askState(xcb_connection_t* c, xcb_window_t w, bool add, xcb_atom_t one,
              xcb_atom_t two = XCB_ATOM_NONE) {
    ask(c, w, atom(c, "_NET_WM_STATE"),
        {add ? kStateAdd : kStateRemove, one, two, kSourceApplication, 0});
}

// ICCCM's input hint off: the window manager never gives the window the focus itself, it
// offers it (WM_TAKE_FOCUS, which the toolkit lists) and the window takes it or not.
void refuseInput(xcb_connection_t* c, xcb_window_t w) {
    std::vector<std::uint32_t> hints =
        values(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, kWmHintsLength);
    if (hints.size() >= 2 && (hints[0] & kInputHint) && hints[1] == 0) return;
    hints.resize(kWmHintsLength, 0);
    hints[0] |= kInputHint;
    hints[1] = 0;
    setCardinals(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
}

bool isMapped(xcb_connection_t* c, xcb_window_t w) {
    const ReplyPtr<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

constexpr const char* kKeeperName = "vornell-strip-keeper";
constexpr const char* kStripStates[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                        "_NET_WM_STATE_SKIP_PAGER"};
// How long the strip takes the window manager's offer of the focus after the program or a
// click asked for it (from the map, for a window not mapped yet): a round trip on a busy
// machine, and the offers some window managers repeat once it has the focus (icewm takes the
// focus back to offer it again); not once another program's window has become the active one.
constexpr int kFocusOfferMs = 2000;

// Keeps what the window manager was told about the strip. Some window managers drop a
// window's states when it is hidden and shown again (xfwm4, now and then), so after each map
// and whenever one goes missing they are asked for again. The strip never takes the keyboard
// focus on its own: it takes the window manager's offer of it only just after the program or
// a click on it asked for it. Always On Top is asked of the window manager directly, not
// through the toolkit's flag, which makes a new native window at the next show when it
// changes (and the window manager then forgets all it knew of the old one).
class StripKeeper final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit StripKeeper(QWidget& strip) : QObject(&strip), strip_(&strip) {
        setObjectName(QLatin1String(kKeeperName));
        qGuiApp->installNativeEventFilter(this);
        xcb_connection_t* c = connection();
        if (const xcb_window_t w = window(); c && w) mapped_ = isMapped(c, w);
    }

    static StripKeeper* of(QWidget& window) {
        return static_cast<StripKeeper*>(
            window.findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
    }
    static StripKeeper& on(QWidget& window) {
        StripKeeper* keeper = of(window);
        return keeper ? *keeper : *new StripKeeper(window);
    }

    // The marks the window manager reads as the window is mapped.
    void markBeforeMap() {
        xcb_connection_t* c = connection();
        if (!c || !strip_) return;
        const xcb_window_t w = nativeWindow(*strip_);
        // The toolkit keeps what is here when it adds its own.
        std::vector<xcb_atom_t> states = atomList(c, w, atom(c, "_NET_WM_STATE"));
        for (const char* name : kStripStates) {
            const xcb_atom_t a = atom(c, name);
            if (!contains(states, a)) states.push_back(a);
        }
        for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP"}) {
            const xcb_atom_t a = atom(c, name);
            std::erase(states, a);
            if (above_) states.push_back(a);
        }
        setCardinals(c, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, states);
        // All workspaces, for window managers that go by the desktop number rather than the
        // state.
        setCardinals(c, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, {kAllDesktops});
        refuseInput(c, w);
        // A click on the strip asks for the focus, whichever of the strip's controls it hits.
        if (QWindow* handle = strip_->windowHandle()) handle->installEventFilter(this);
        xcb_flush(c);
    }

    void setAbove(bool above) {
        above_ = above;
        xcb_connection_t* c = connection();
        const xcb_window_t w = window();
        // Before the window exists its marks carry the state.
        if (!c || !w) return;
        if (mapped_) {
            askState(c, w, above, atom(c, "_NET_WM_STATE_ABOVE"),
                     atom(c, "_NET_WM_STATE_STAYS_ON_TOP"));
        } else {
            markBeforeMap();
        }
        xcb_flush(c);
    }

    void expectFocus() {
        focusAsked_ = QDeadlineTimer(kFocusOfferMs);
        focusAskedBeforeMap_ = !mapped_;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        xcb_connection_t* c = connection();
        const xcb_window_t w = window();
        if (!c || !w) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == w) {
                    mapped_ = true;
                    // The toolkit asks for the focus of a window only once it is mapped.
                    if (focusAskedBeforeMap_ && !focusAsked_.hasExpired())
                        focusAsked_ = QDeadlineTimer(kFocusOfferMs);
                    focusAskedBeforeMap_ = false;
                    restore(c, w, true);
                }
                break;
            case XCB_UNMAP_NOTIFY:
                if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == w)
                    mapped_ = false;
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (e->window == rootOf(c) && e->atom == atom(c, "_NET_ACTIVE_WINDOW")) {
                    // The window manager, or the user, chose another program's window.
                    if (otherProgramActive(c)) focusAsked_ = QDeadlineTimer();
                    break;
                }
                if (e->window != w) break;
                if (e->atom == XCB_ATOM_WM_HINTS) {
                    // The toolkit writes the hints anew now and then, input hint included.
                    refuseInput(c, w);
                    xcb_flush(c);
                } else if (mapped_ && (e->atom == atom(c, "_NET_WM_STATE") ||
                                       e->atom == atom(c, "_NET_WM_DESKTOP"))) {
                    restore(c, w, false);
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (e->window == w && e->format == 32 && e->type == atom(c, "WM_PROTOCOLS") &&
                    e->data.data32[0] == atom(c, "WM_TAKE_FOCUS") && !focusAsked_.hasExpired() &&
                    !otherWindowShown()) {
                    // Not at the offer's own time: icewm's can be older than its own last
                    // change of the focus, which makes the server ignore it.
                    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
                    xcb_flush(c);
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && strip_ &&
            watched == strip_->windowHandle()) {
            // The toolkit asks the window manager for the focus as the button goes down; the
            // window manager's offer may come before this press is seen, so it is asked again.
            expectFocus();
            if (!strip_->isActiveWindow()) strip_->activateWindow();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whether another of the program's windows is open: the focus belongs there, whatever
    // offer for the strip is still on its way.
    bool otherWindowShown() const {
        const QWindow* own = strip_ ? strip_->windowHandle() : nullptr;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(), [own](const QWindow* window) {
            const Qt::WindowType type = window->type();
            return window != own && window->isVisible() &&
                   (type == Qt::Window || type == Qt::Dialog);
        });
    }

    // Whether the window manager has made another program's window the active one.
    static bool otherProgramActive(xcb_connection_t* c) {
        const std::vector<std::uint32_t> active =
            values(c, rootOf(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
        if (active.empty() || active[0] == XCB_NONE) return false;
        const QWindowList ours = QGuiApplication::allWindows();
        return std::none_of(ours.begin(), ours.end(), [&active](const QWindow* window) {
            return window->handle() && window->winId() == active[0];
        });
    }

    xcb_window_t window() const {
        return strip_ ? static_cast<xcb_window_t>(strip_->internalWinId()) : XCB_NONE;
    }

    // Asks again for each state the strip should have and lacks: after a map all of them, at
    // other times those the window manager has dropped since the last look. One it refuses
    // is not asked for again until the next map.
    void restore(xcb_connection_t* c, xcb_window_t w, bool afterMap) {
        const std::vector<xcb_atom_t> states = atomList(c, w, atom(c, "_NET_WM_STATE"));
        const std::vector<std::uint32_t> desktop =
            values(c, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 1);
        auto missing = [&](xcb_atom_t a) {
            return !contains(states, a) && (afterMap || contains(seen_, a));
        };
        for (const char* name : kStripStates)
            if (const xcb_atom_t a = atom(c, name); missing(a)) askState(c, w, true, a);
        const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
        if (above_ && missing(above))
            askState(c, w, true, above, atom(c, "_NET_WM_STATE_STAYS_ON_TOP"));
        const bool onAll = desktop == std::vector<std::uint32_t>{kAllDesktops};
        if (!onAll && !contains(states, atom(c, "_NET_WM_STATE_STICKY")) &&
            (afterMap || seenOnAll_))
            ask(c, w, atom(c, "_NET_WM_DESKTOP"), {kAllDesktops, kSourceApplication, 0, 0, 0});
        seen_ = states;
        seenOnAll_ = onAll;
        xcb_flush(c);
    }

    QPointer<QWidget> strip_;
    bool above_ = false;
    bool mapped_ = false;
    // The states and whether it was on every workspace at the last look.
    std::vector<xcb_atom_t> seen_;
    bool seenOnAll_ = false;
    // Until when the strip takes the window manager's offer of the focus, and whether it was
    // asked for before the window was mapped.
    QDeadlineTimer focusAsked_;
    bool focusAskedBeforeMap_ = false;
};

void markFramed(xcb_connection_t* c, xcb_window_t w, bool closeBox) {
    const std::uint32_t functions = kFuncMove | (closeBox ? kFuncClose : 0u);
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    setCardinals(c, w, motif, motif,
                 {kHintFunctions | kHintDecorations, functions, kDecorBorder | kDecorTitle, 0, 0});
}

}  // namespace

namespace windowhints {

void mark(QWidget& window, Kind kind) {
    xcb_connection_t* c = connection();
    if (!c) return;
    if (kind == Kind::Gauge) {
        StripKeeper::on(window).markBeforeMap();
        return;
    }
    markFramed(c, nativeWindow(window), kind == Kind::WithCloseBox);
    xcb_flush(c);
}

bool setAbove(QWidget& window, bool above) {
    if (!connection()) return false;
    StripKeeper::on(window).setAbove(above);
    return true;
}

void activate(QWidget& window) {
    if (StripKeeper* keeper = StripKeeper::of(window)) keeper->expectFocus();
    window.activateWindow();
}

void requestFrame(QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    ask(c, nativeWindow(window), atom(c, "_NET_REQUEST_FRAME_EXTENTS"), {});
    xcb_flush(c);
}

bool answersFrameRequests() {
    xcb_connection_t* c = connection();
    return c && contains(atomList(c, rootOf(c), atom(c, "_NET_SUPPORTED")),
                         atom(c, "_NET_REQUEST_FRAME_EXTENTS"));
}

std::optional<QMargins> frame(const QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c || !window.internalWinId()) return std::nullopt;
    const std::vector<std::uint32_t> v =
        values(c, static_cast<xcb_window_t>(window.internalWinId()), atom(c, "_NET_FRAME_EXTENTS"),
               XCB_ATOM_CARDINAL, 4);
    if (v.size() != 4) return std::nullopt;
    // left, right, top, bottom, in the window system's pixels.
    const qreal ratio = window.devicePixelRatioF();
    auto scaled = [ratio](std::uint32_t n) { return qRound(n / ratio); };
    return QMargins(scaled(v[0]), scaled(v[2]), scaled(v[1]), scaled(v[3]));
}

}  // namespace windowhints

namespace x11 {

std::optional<QRect> workArea() {
    xcb_connection_t* c = connection();
    if (!c) return std::nullopt;
    const xcb_window_t root = rootOf(c);
    const std::vector<std::uint32_t> areas =
        values(c, root, atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 1024);
    const std::vector<std::uint32_t> current =
        values(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
    if (areas.size() < 4) return std::nullopt;
    // One rectangle per workspace: the current one's, else the first.
    std::size_t at = current.empty() ? 0 : 4 * std::size_t{current[0]};
    if (at + 4 > areas.size()) at = 0;
    return QRect(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]),
                 static_cast<int>(areas[at + 2]), static_cast<int>(areas[at + 3]));
}

}  // namespace x11
