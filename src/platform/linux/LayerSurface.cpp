/*
 * Puts a Qt widget at a screen edge as a wlr-layer-shell surface, in place of the window Qt would
 * show. Two LayerSurface objects work together, each on its own connection: one shows the pixels
 * and lets input through, the other is clear and takes the pointer. Paint events seen by an
 * application-wide filter gather in damage_, and a queued present() brings the changed pixels into
 * a shared memory buffer and commits it. Pointer events go the other way, turned into Qt events
 * for the widget's window. No pixels are sent before place() has made the surface and the
 * compositor has configured it.
 */
#include "platform/linux/LayerSurface.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace {

// The input event codes of the three buttons.
constexpr uint32_t kButtonLeft = 0x110;
constexpr uint32_t kButtonRight = 0x111;
constexpr uint32_t kButtonMiddle = 0x112;

// What the compositor's rules may match the strip's surface by.
constexpr const char* kNamespace = "vornell";

// A button outside the three maps to NoButton, which the button handler takes as the sign to drop
// the event.
Qt::MouseButton qtButton(uint32_t button) {
    switch (button) {
        case kButtonLeft:
            return Qt::LeftButton;
        case kButtonRight:
            return Qt::RightButton;
        case kButtonMiddle:
            return Qt::MiddleButton;
        default:
            return Qt::NoButton;
    }
}

// The cast goes through void*, so T must be exactly the type that was registered; the listeners
// here are registered with a LayerSurface's this.
template <typename T>
T* self(void* data) {
    return static_cast<T*>(data);
}

}  // namespace

namespace wayland {

// Sends to the window rather than the widget, so Qt itself finds the child under pos and keeps its
// hover and grab state. The strip is the window, so local and window position are the same.
void sendPointer(QWidget& strip, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons, ulong timestamp) {
    QWindow* window = strip.windowHandle();
    // Without a native window there is nobody to send to, and the event is dropped.
    if (!window) return;
    const QPointF global = strip.mapToGlobal(pos);
    if (type == QEvent::Enter) {
        QEnterEvent event(pos, pos, global);
        QCoreApplication::sendEvent(window, &event);
    } else if (type == QEvent::Leave) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(window, &event);
    } else {
        QMouseEvent event(type, pos, pos, global, button, buttons, Qt::NoModifier);
        // Qt tells double clicks by the time between presses, so the compositor's milliseconds are
        // passed along.
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Returns null where the strip cannot be a layer surface, and then leaves the widget untouched:
// its attributes change only after both connections have proved complete. The surfaces themselves
// are made later, by place().
std::unique_ptr<LayerSurface> LayerSurface::open(QWidget& strip, bool above) {
    // Platforms that show nothing have nothing to put at an edge.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return nullptr;
    // Only a session that names its compositor: libwayland would try wayland-0 by itself, which
    // in an X session may be some other compositor nested in a window. A handed-over
    // WAYLAND_SOCKET does not do: it serves one connection, libwayland unsets it on use, and the
    // second connection below would go to wayland-0.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    // The constructor cannot return a failure; it stops early when a global is lacking, so this
    // has to be asked before anything else is called on the object.
    const auto complete = [](const LayerSurface& s) { return s.compositor_ && s.shm_ && s.shell_; };
    auto picture = std::make_unique<LayerSurface>(Private{}, strip, display, Role::Picture, above);
    // Returning here destroys the picture, and its destructor closes the connection; display is
    // not closed separately.
    if (!complete(*picture)) return nullptr;
    // With a connection of its own the pointer can wake the event loop at any time, while the
    // picture's socket is left unwatched unless it waits for something; see updateListening().
    wl_display* second = wl_display_connect(nullptr);
    if (!second) return nullptr;
    picture->pointerSurface_ =
        std::make_unique<LayerSurface>(Private{}, strip, second, Role::Pointer, above);
    if (!complete(*picture->pointerSurface_)) return nullptr;
    // The toolkit keeps the strip's window and paints it, but never puts it on screen.
    const bool shown = strip.isVisible();
    // The attribute is heeded when a widget is shown, so a visible strip is hidden first and shown
    // again after.
    if (shown) strip.hide();
    strip.setAttribute(Qt::WA_DontShowOnScreen);
    // The toolkit shows hints only over its active window, which the strip never becomes
    // now; through X it shows them where it believes the strip is.
    if (platform == QLatin1String("xcb")) strip.setAttribute(Qt::WA_AlwaysShowToolTips);
    if (shown) strip.show();
    // Paint events of the strip's widgets; timer events, at which the compositor is heard.
    qApp->installEventFilter(picture.get());
    return picture;
}

// libwayland keeps the pointer to a listener table and not a copy, so this table, like the others
// here, has to live as long as the proxies that use it.
const wl_registry_listener LayerSurface::kRegistry = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        self<LayerSurface>(data)->global(registry, name, interface, version);
    },
    [](void* data, wl_registry*, uint32_t name) { self<LayerSurface>(data)->globalRemoved(name); },
};

// Takes over the display, which the destructor disconnects. The first roundtrip runs global() for
// what the compositor offers; the binds made there are answered during the second, so scales and
// the pointer are known on return.
LayerSurface::LayerSurface(Private, QWidget& strip, wl_display* display, Role role, bool above)
    : strip_(&strip), role_(role), display_(display), above_(above) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then what the outputs and the seat tell of themselves.
    wl_display_roundtrip(display_);
    // Leaves notifier_ unset. updateListening() uses it without a check, so an object that stopped
    // here may only be destroyed.
    if (!compositor_ || !shm_ || !shell_) return;
    wl_display_roundtrip(display_);

    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LayerSurface::readEvents);
    updateListening();
}

LayerSurface::~LayerSurface() {
    // qApp is null once the application object is gone, when there is no filter left to remove.
    if (qApp) qApp->removeEventFilter(this);
    // The pointer's object goes first, while the strip and this object are still whole; it closes
    // its own connection.
    pointerSurface_.reset();
    destroySurface();
    if (pointer_) wl_pointer_destroy(pointer_);
    if (seat_) wl_seat_destroy(seat_);
    // Proxies belong to their connection, so each has to be destroyed before the disconnect at the
    // end.
    for (auto& [name, output] : outputs_) wl_output_destroy(output.output);
    // The shell's own destroy request came with version 3.
    if (shell_ && shellVersion_ >= 3)
        zwlr_layer_shell_v1_destroy(shell_);
    else if (shell_)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(shell_));
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void LayerSurface::global(wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version) {
    // Binding above the offered version is a protocol error, and binding above what the listeners
    // cover could bring events with no handler. An offer of 6 with highest 4 binds 4; an offer of
    // 2 binds 2.
    const auto bind = [&](const wl_interface* type, uint32_t highest) {
        return wl_registry_bind(registry, name, type, std::min(version, highest));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        // Version 3 takes a buffer scale.
        compositorVersion_ = std::min(version, 4u);
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        // Version 2 moves a surface between layers.
        shellVersion_ = std::min(version, 3u);
        shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 3));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        // Version 2 brought the scale and done events, so an older output is passed over. Unused
        // events still get empty handlers, since libwayland aborts on an event whose handler is
        // null.
        static const wl_output_listener listener = [] {
            wl_output_listener l{};
            l.geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t) {};
            l.mode = [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {};
            // An output sends its properties one by one and then done, so the scale is acted on
            // once here and not in the scale handler.
            l.done = [](void* data, wl_output*) { self<LayerSurface>(data)->updateScale(); };
            l.scale = [](void* data, wl_output* output, int32_t factor) {
                for (auto& [n, o] : self<LayerSurface>(data)->outputs_)
                    if (o.output == output) o.scale = std::max(1, factor);
            };
            return l;
        }();
        auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        wl_output_add_listener(output, &listener, this);
        // Keyed by the registry name, the one thing a removal gives. The scale counts as 1 until
        // the output says otherwise.
        outputs_[name] = Output{output, 1, false};
        // An output that comes back gives a closed strip its place again.
        if (strip_ && !wanted_.isEmpty() && !layer_) createSurface();
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_ &&
               role_ == Role::Pointer) {
        // Only the pointer's object binds a seat, and only the first one offered, so the picture's
        // connection carries no input.
        static const wl_seat_listener listener = [] {
            wl_seat_listener l{};
            // Capabilities arrive as a complete set at each change, so the pointer is made when
            // the bit first appears, kept while it stays, and destroyed when it is gone.
            l.capabilities = [](void* data, wl_seat* seat, uint32_t caps) {
                auto* s = self<LayerSurface>(data);
                const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
                if (pointer && !s->pointer_) {
                    static const wl_pointer_listener pl = [] {
                        wl_pointer_listener p{};
                        p.enter = [](void* d, wl_pointer*, uint32_t, wl_surface* surface,
                                     wl_fixed_t x, wl_fixed_t y) {
                            auto* me = self<LayerSurface>(d);
                            // The surface is null when it was destroyed while the event was on its
                            // way.
                            if (!surface || surface != me->surface_) return;
                            me->pointerIn_ = true;
                            me->pointerAt_ = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
                            me->pointerEvent(QEvent::Enter, Qt::NoButton, 0);
                            // An enter carries a position, but a motion need not follow. The move
                            // lets the widget under a resting pointer react at once.
                            me->pointerEvent(QEvent::MouseMove, Qt::NoButton, 0);
                        };
                        p.leave = [](void* d, wl_pointer*, uint32_t, wl_surface*) {
                            auto* me = self<LayerSurface>(d);
                            if (!me->pointerIn_) return;
                            me->pointerIn_ = false;
                            // Releases that happen elsewhere are not reported here, so no button
                            // may stay down past a leave.
                            me->buttons_ = Qt::NoButton;
                            me->pointerEvent(QEvent::Leave, Qt::NoButton, 0);
                        };
                        p.motion = [](void* d, wl_pointer*, uint32_t time, wl_fixed_t x,
                                      wl_fixed_t y) {
                            auto* me = self<LayerSurface>(d);
                            if (!me->pointerIn_) return;
                            me->pointerAt_ = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
                            me->pointerEvent(QEvent::MouseMove, Qt::NoButton, time);
                        };
                        p.button = [](void* d, wl_pointer*, uint32_t, uint32_t time,
                                      uint32_t button, uint32_t state) {
                            auto* me = self<LayerSurface>(d);
                            const Qt::MouseButton b = qtButton(button);
                            if (!me->pointerIn_ || b == Qt::NoButton) return;
                            const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
                            // Changed before the event is sent, as Qt expects the state after it:
                            // pressing left while right is held gives both, releasing left then
                            // gives right alone.
                            me->buttons_.setFlag(b, down);
                            me->pointerEvent(
                                down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, b,
                                time);
                        };
                        // Scrolling is not passed on, but the handlers must exist, as a seat bound
                        // at up to version 5 can send these events.
                        p.axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {};
                        p.frame = [](void*, wl_pointer*) {};
                        p.axis_source = [](void*, wl_pointer*, uint32_t) {};
                        p.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
                        p.axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {};
                        return p;
                    }();
                    s->pointer_ = wl_seat_get_pointer(seat);
                    wl_pointer_add_listener(s->pointer_, &pl, s);
                } else if (!pointer && s->pointer_) {
                    wl_pointer_destroy(s->pointer_);
                    s->pointer_ = nullptr;
                    s->pointerIn_ = false;
                }
            };
            l.name = [](void*, wl_seat*, const char*) {};
            return l;
        }();
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(seat_, &listener, this);
    }
}

// Any global may be named here; those not in outputs_ are ignored. The scale is worked out again
// because the output that set it may be the one that left.
void LayerSurface::globalRemoved(uint32_t name) {
    if (const auto it = outputs_.find(name); it != outputs_.end()) {
        wl_output_destroy(it->second.output);
        outputs_.erase(it);
        updateScale();
    }
}

void LayerSurface::readEvents() {
    // The notifier says there is something to read; what libwayland has queued goes first.
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    readPrepared();
}

// Needs a successful wl_display_prepare_read() before it; the read uses that up, whether it
// succeeds or fails. Handlers run from here and may queue requests such as an ack or a commit,
// hence the flush at the end.
void LayerSurface::readPrepared() {
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0 ||
        wl_display_get_error(display_) != 0) {
        // The compositor is gone or refused us: nothing more will come.
        broken_ = true;
        // A closed socket stays readable, so a notifier left on would fire without end.
        notifier_->setEnabled(false);
        return;
    }
    flush();
}

// Reads what has arrived without waiting: the poll has a timeout of 0. It serves the picture,
// whose notifier is mostly off.
void LayerSurface::drain() {
    if (broken_) return;
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&readable, 1, 0) > 0) {
        readPrepared();
        return;
    }
    // Each successful prepare needs a read or a cancel; left open, it would block other readers of
    // this display.
    wl_display_cancel_read(display_);
    flush();
}

// The pointer is always listened to. The picture listens only while a configure or a buffer
// release holds it up, so other messages, such as the release of a buffer nobody waits for, do not
// wake the program and are left to drain(). Call this after changing either flag.
void LayerSurface::updateListening() {
    notifier_->setEnabled(!broken_ &&
                          (role_ == Role::Pointer || awaitingConfigure_ || waitingForBuffer_));
}

// Requests collect in a client-side buffer, and Qt's loop does not send them for this connection,
// so each group of requests ends with a flush.
void LayerSurface::flush() {
    wl_display_flush(display_);
}

// Builds the surface from wanted_, anchor_, margins_ and above_, which must be set before. Without
// an output it does nothing, and layer_ stays null; global() calls it again when an output
// appears.
void LayerSurface::createSurface() {
    static const wl_surface_listener surfaceListener = [] {
        wl_surface_listener l{};
        l.enter = [](void* data, wl_surface*, wl_output* output) {
            for (auto& [n, o] : self<LayerSurface>(data)->outputs_)
                if (o.output == output) o.entered = true;
            self<LayerSurface>(data)->updateScale();
        };
        l.leave = [](void* data, wl_surface*, wl_output* output) {
            for (auto& [n, o] : self<LayerSurface>(data)->outputs_)
                if (o.output == output) o.entered = false;
            self<LayerSurface>(data)->updateScale();
        };
        return l;
    }();
    static const zwlr_layer_surface_v1_listener layerListener = {
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
            self<LayerSurface>(data)->configure(serial, width, height);
        },
        [](void* data, zwlr_layer_surface_v1*) {
            // Its output went away: the strip comes back when there is one again.
            auto* s = self<LayerSurface>(data);
            s->destroySurface();
            if (!s->outputs_.empty()) s->createSurface();
        },
    };
    if (outputs_.empty()) return;
    surface_ = wl_compositor_create_surface(compositor_);
    wl_surface_add_listener(surface_, &surfaceListener, this);
    // Until the surface is on an output, the scale of the densest one.
    scale_ = 1;
    for (const auto& [n, o] : outputs_) scale_ = std::max(scale_, o.scale);
    // The clear surface has no detail to show, and a compositor below version 3 has no buffer
    // scale request.
    if (compositorVersion_ < 3 || role_ == Role::Pointer) scale_ = 1;
    if (scale_ > 1) wl_surface_set_buffer_scale(surface_, scale_);
    if (role_ == Role::Picture) {
        // The pointer goes through the picture to the clear surface, above it or below.
        wl_region* none = wl_compositor_create_region(compositor_);
        // A region without rectangles takes no input at all, while a null region would take all of
        // it. The compositor copies the region, so it can be destroyed right away.
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
    }
    // The null output leaves the choice of screen to the compositor.
    layer_ = zwlr_layer_shell_v1_get_layer_surface(
        shell_, surface_, nullptr,
        above_ ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, kNamespace);
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<uint32_t>(wanted_.width()),
                                   static_cast<uint32_t>(wanted_.height()));
    zwlr_layer_surface_v1_set_anchor(layer_, anchor_);
    zwlr_layer_surface_v1_set_margin(layer_, margins_.top(), margins_.right(), margins_.bottom(),
                                     margins_.left());
    // Placed in the area that bars and panels leave, and never given the keyboard.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // This first commit must carry no buffer: it asks for a configure, and attaching a picture
    // before that is acknowledged is a protocol error.
    wl_surface_commit(surface_);
    configured_ = false;
    awaitingConfigure_ = true;
    updateListening();
    flush();
}

// Keeps wanted_, anchor_ and margins_, so that createSurface() can put the strip back in the same
// place. Safe to call with nothing made.
void LayerSurface::destroySurface() {
    dropBuffers();
    // The layer role has to go before the surface that bears it.
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (surface_) wl_surface_destroy(surface_);
    layer_ = nullptr;
    surface_ = nullptr;
    configured_ = false;
    size_ = {};
    // No leave will come for a destroyed surface, and without one the strip would keep its hover
    // state.
    if (pointerIn_ && strip_) pointerEvent(QEvent::Leave, Qt::NoButton, 0);
    pointerIn_ = false;
    buttons_ = Qt::NoButton;
}

// The pointer's surface is placed with the same values, so that it covers the picture exactly and
// its coordinates are the strip's own.
void LayerSurface::place(const QSize& size, bool onTop, const QMargins& margins) {
    const uint32_t anchor =
        ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT |
        (onTop ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    if (pointerSurface_) pointerSurface_->place(size, onTop, margins);
    // The check on layer_ lets a call with unchanged values try again when there was no output
    // before.
    if (layer_ && size == wanted_ && anchor == anchor_ && margins == margins_) return;
    wanted_ = size;
    anchor_ = anchor;
    margins_ = margins;
    if (!layer_) {
        createSurface();
        return;
    }
    zwlr_layer_surface_v1_set_size(layer_, static_cast<uint32_t>(size.width()),
                                   static_cast<uint32_t>(size.height()));
    zwlr_layer_surface_v1_set_anchor(layer_, anchor);
    zwlr_layer_surface_v1_set_margin(layer_, margins.top(), margins.right(), margins.bottom(),
                                     margins.left());
    // Size, anchor and margins are pending until this commit, so they take effect together. The
    // new size is drawn only when configure() brings it.
    wl_surface_commit(surface_);
    awaitingConfigure_ = true;
    updateListening();
    flush();
}

void LayerSurface::setAbove(bool above) {
    if (pointerSurface_) pointerSurface_->setAbove(above);
    if (above == above_) return;
    above_ = above;
    if (!layer_) return;
    if (shellVersion_ >= 2) {
        zwlr_layer_surface_v1_set_layer(
            layer_, above ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM);
        wl_surface_commit(surface_);
        flush();
        return;
    }
    // An older shell fixes the layer when the surface is made.
    destroySurface();
    createSurface();
}

// The acknowledgement has to precede the commit that answers it, so every path below ends in a
// commit or in present().
void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    // A zero leaves that side to us: with 300x40 wanted, a configure of 0x40 gives 300x40.
    const QSize size(width ? int(width) : wanted_.width(), height ? int(height) : wanted_.height());
    const bool first = !configured_;
    configured_ = true;
    awaitingConfigure_ = false;
    updateListening();
    if (role_ == Role::Pointer) {
        // A clear picture, made again only for a new size.
        if (first || size != size_) {
            size_ = size;
            makeBuffers();
            if (buffers_[0].buffer) wl_surface_attach(surface_, buffers_[0].buffer, 0, 0);
            wl_surface_damage(surface_, 0, 0, size_.width(), size_.height());
        }
        wl_surface_commit(surface_);
        flush();
        return;
    }
    if (first || size != size_) {
        size_ = size;
        makeBuffers();
        // New buffers hold nothing yet, so the whole strip counts as changed.
        damage_ = QRect(QPoint(), size_);
    }
    if (damage_.isEmpty()) {
        // A new place alone: the shown buffer stays.
        wl_surface_commit(surface_);
        flush();
        return;
    }
    present();
}

// Takes the largest scale among the outputs the surface is on: 1 and 2 give 2. On none of them the
// old scale stays, which avoids a needless redraw.
void LayerSurface::updateScale() {
    if (!surface_ || compositorVersion_ < 3 || role_ == Role::Pointer) return;
    int scale = 0;
    for (const auto& [n, o] : outputs_)
        if (o.entered) scale = std::max(scale, o.scale);
    if (scale == 0 || scale == scale_) return;
    scale_ = scale;
    // Pending until the next commit, which present() makes with buffers of the matching size.
    // Before the first configure there is nothing to redraw, and configure() will use the new
    // scale.
    wl_surface_set_buffer_scale(surface_, scale_);
    if (!configured_) return;
    makeBuffers();
    damage_ = QRect(QPoint(), size_);
    present();
}

// Puts all buffers in one shared mapping, one after another. A strip of 300x40 at scale 2 is
// 600x80 pixels with a stride of 2400, so 192000 bytes each; the picture takes 384000, its second
// buffer at offset 192000. On failure the buffers stay null, which callers check.
void LayerSurface::makeBuffers() {
    dropBuffers();
    if (size_.isEmpty()) return;
    const QSize device = size_ * scale_;
    // The pointer's surface is one clear buffer; the picture two opaque ones.
    const std::size_t count = role_ == Role::Pointer ? 1 : buffers_.size();
    const int stride = device.width() * 4;
    const std::size_t one =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(device.height());
    const int fd = ::memfd_create("vornell-strip", MFD_CLOEXEC);
    if (fd < 0) return;
    // The new bytes read as zero, which in ARGB is fully transparent, so the pointer's buffer
    // needs no painting.
    if (::ftruncate(fd, static_cast<off_t>(count * one)) != 0) {
        ::close(fd);
        return;
    }
    void* memory = ::mmap(nullptr, count * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return;
    }
    memory_ = memory;
    memorySize_ = count * one;
    // The descriptor can be closed afterwards: the mapping outlives it, and libwayland sends a
    // duplicate.
    pool_ = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(count * one));
    ::close(fd);
    static const wl_buffer_listener listener = {
        [](void* data, wl_buffer* released) {
            auto* s = self<LayerSurface>(data);
            for (Buffer& b : s->buffers_)
                if (b.buffer == released) b.busy = false;
            // A change that waited for a buffer.
            if (s->waitingForBuffer_) s->present();
            s->updateListening();
        },
    };
    for (std::size_t i = 0; i < count; ++i) {
        Buffer& b = buffers_[i];
        b.buffer = wl_shm_pool_create_buffer(
            pool_, static_cast<int32_t>(i * one), device.width(), device.height(), stride,
            role_ == Role::Pointer ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &listener, this);
        // The image only wraps the mapping and does not own it, so it must not be used after
        // dropBuffers().
        b.image = QImage(static_cast<uchar*>(memory) + i * one, device.width(), device.height(),
                         stride, QImage::Format_RGB32);
        // Lets QWidget::render() paint in the strip's own units while the pixels are those of the
        // screen.
        b.image.setDevicePixelRatio(scale_);
        b.busy = false;
    }
    shown_ = nullptr;
}

void LayerSurface::dropBuffers() {
    // The images point into the mapping and shown_ into this array, so both are cleared along with
    // the memory.
    for (Buffer& b : buffers_) {
        // One the compositor still holds stays its own until it lets go; the memory is its copy.
        if (b.buffer) wl_buffer_destroy(b.buffer);
        b = Buffer{};
    }
    if (pool_) wl_shm_pool_destroy(pool_);
    pool_ = nullptr;
    if (memory_) ::munmap(memory_, memorySize_);
    memory_ = nullptr;
    memorySize_ = 0;
    shown_ = nullptr;
}

// Sees the events of the whole application before their receivers do, and returns false throughout
// so that they go on as usual.
bool LayerSurface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Timer) {
        // The program is awake anyway: what the compositor said meanwhile (buffers it let
        // go of, a new scale) is read now.
        drain();
    } else if (event->type() == QEvent::Paint && !rendering_ && strip_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A tooltip or menu is a window of its own and not part of the strip's picture.
        if (widget->window() != strip_) return false;
        const QRegion painted = static_cast<QPaintEvent*>(event)->region();
        // A child paints in its own coordinates: 10x10 at its origin, with the child at (20, 5),
        // is damage at (20, 5) in the strip.
        damage_ += painted.translated(widget->mapTo(strip_.data(), QPoint()));
        toolkitPainted_ = true;
        // The widget has not painted yet at this point, so copying now would take the old pixels.
        queuePresent();
    }
    return false;
}

// Several paint events in one turn lead to a single present. Tied to this object, the call is
// dropped if the object is destroyed first.
void LayerSurface::queuePresent() {
    if (presentQueued_) return;
    presentQueued_ = true;
    // Once the toolkit has painted all there is to paint now, in the same turn of the loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            presentQueued_ = false;
            present();
        },
        Qt::QueuedConnection);
}

// Shows what damage_ holds, and keeps it when nothing can be shown yet, so a later call makes up
// for it. The damage is cleared only once a free buffer is found.
void LayerSurface::present() {
    if (!configured_ || !surface_ || damage_.isEmpty() || !strip_) return;
    // The shown one once the compositor has let go of it (it has every change so far), else
    // the other; both held, the next release presents what changed.
    Buffer* buffer = shown_ && !shown_->busy ? shown_ : nullptr;
    for (Buffer& b : buffers_)
        if (!buffer && b.buffer && !b.busy) buffer = &b;
    // Turns the notifier on while both buffers are held, so that the release is heard and its
    // handler calls back here.
    waitingForBuffer_ = !buffer;
    updateListening();
    if (!buffer) return;
    const QRegion region = damage_ & QRect(QPoint(), size_);
    damage_ = {};
    // The other buffer was shown last and has every change but these.
    if (shown_ && shown_ != buffer)
        std::memcpy(buffer->image.bits(), shown_->image.constBits(),
                    static_cast<std::size_t>(buffer->image.sizeInBytes()));
    // With no buffer shown since the last makeBuffers(), there is no earlier picture to build on,
    // so everything is painted.
    paintInto(*buffer, shown_ ? region : QRegion(QRect(QPoint(), size_)));
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    for (const QRect& r : region) wl_surface_damage(surface_, r.x(), r.y(), r.width(), r.height());
    wl_surface_commit(surface_);
    // From the commit on, the compositor may read the buffer until it sends a release, so it must
    // not be painted into.
    buffer->busy = true;
    shown_ = buffer;
    flush();
}

// Copies from Qt's backing store when its image matches the buffer in size and depth, and
// otherwise has the strip paint itself again.
void LayerSurface::paintInto(Buffer& buffer, const QRegion& region) {
    QImage& target = buffer.image;
    // Before the toolkit's first painting its store may have no image yet.
    QBackingStore* store = toolkitPainted_ ? strip_->backingStore() : nullptr;
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (toolkitPainted_ && device && device->devType() == QInternal::Image) {
        const auto* painted = static_cast<const QImage*>(device);
        if (painted->size() == target.size() && painted->depth() == 32) {
            for (const QRect& r : region) {
                // The region is in the strip's units, the images in pixels. At scale 2, a 20x4
                // rectangle at (10, 5) becomes 40x8 at (20, 10): rows 10 to 17, each 160 bytes
                // from byte 80.
                const QRect d(r.topLeft() * scale_, r.size() * scale_);
                // Kept within the image, as the copy below has no bounds check.
                const QRect c = d & target.rect();
                // 32 bits a pixel, checked above.
                const auto offset = std::ptrdiff_t{4} * c.x();
                const auto bytes = std::size_t{4} * static_cast<std::size_t>(c.width());
                for (int y = c.top(); y <= c.bottom(); ++y)
                    std::memcpy(target.scanLine(y) + offset, painted->constScanLine(y) + offset,
                                bytes);
            }
            return;
        }
    }
    // The toolkit painted at another scale, or not yet at this size.
    rendering_ = true;
    // Rendering sends paint events too; rendering_ keeps the filter from counting them as new
    // damage, which would present again without end. The offset is the region's own corner, so
    // that it lands where it belongs and not at the origin.
    strip_->render(&target, region.boundingRect().topLeft(), region,
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    rendering_ = false;
}

// Uses the last known position, since leave and button events carry none, and does nothing once
// the strip is gone.
void LayerSurface::pointerEvent(QEvent::Type type, Qt::MouseButton button, uint32_t time) {
    if (strip_) sendPointer(*strip_, type, pointerAt_, button, buttons_, time);
}

}  // namespace wayland
