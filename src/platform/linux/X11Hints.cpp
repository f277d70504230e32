#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QWidget>
#include <algorithm>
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
    "_NET_WM_DESKTOP",
    "_MOTIF_WM_HINTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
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

std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    std::vector<xcb_atom_t> atoms;
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return atoms;
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    atoms.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
    return atoms;
}

void setCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                  const std::vector<std::uint32_t>& values) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

void markGauge(xcb_connection_t* c, xcb_window_t w) {
    // Before it is mapped the window manager reads these as the window's starting state;
    // the toolkit keeps what is here when it adds its own.
    std::vector<xcb_atom_t> states = atomList(c, w, atom(c, "_NET_WM_STATE"));
    for (const char* name :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = atom(c, name);
        if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
    }
    setCardinals(c, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, states);
    // All workspaces, for window managers that go by the desktop number rather than the state.
    setCardinals(c, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, {0xFFFFFFFFu});
}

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
    const xcb_window_t w = nativeWindow(window);
    switch (kind) {
        case Kind::Gauge:
            markGauge(c, w);
            break;
        case Kind::WithoutControlMenu:
            markFramed(c, w, false);
            break;
        case Kind::WithCloseBox:
            markFramed(c, w, true);
            break;
    }
    xcb_flush(c);
}

void requestFrame(QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = nativeWindow(window);
    event.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

std::optional<QMargins> frame(const QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c || !window.internalWinId()) return std::nullopt;
    const auto w = static_cast<xcb_window_t>(window.internalWinId());
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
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
    auto cardinals = [c, root](const char* name) {
        const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom(c, name), XCB_ATOM_CARDINAL, 0, 1024), nullptr));
        std::vector<std::uint32_t> values;
        if (!reply || reply->format != 32) return values;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
        return values;
    };
    const std::vector<std::uint32_t> areas = cardinals("_NET_WORKAREA");
    const std::vector<std::uint32_t> current = cardinals("_NET_CURRENT_DESKTOP");
    if (areas.size() < 4) return std::nullopt;
    // One rectangle per workspace: the current one's, else the first.
    std::size_t at = current.empty() ? 0 : 4 * std::size_t{current[0]};
    if (at + 4 > areas.size()) at = 0;
    return QRect(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]),
                 static_cast<int>(areas[at + 2]), static_cast<int>(areas[at + 3]));
}

}  // namespace x11
