#pragma once

#include <QEvent>
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <array>
#include <map>
#include <memory>

class QSocketNotifier;
class QWidget;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_registry_listener;
struct wl_seat;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace wayland {

// The strip as a layer surface, on Wayland connections of its own: the compositor keeps it
// at its edge of the output, clear of bars that reserve an edge, on every workspace and in no
// window list. The strip's widgets stay the toolkit's, kept off screen: what the toolkit
// paints of them is copied into shared memory, and pointer events on the surface go to them.
// The picture and the pointer have a connection each: the compositor answers every new
// picture, and that answer is read only when the program is awake anyway, while the pointer
// is heard at once. A clear surface at the same place takes the pointer; the picture lets it
// through.
class LayerSurface final : public QObject {
public:
    // A surface for strip where WAYLAND_DISPLAY leads to a compositor with the layer shell,
    // else none; in the top layer if above, else the bottom one. Call before the strip is first
    // shown.
    static std::unique_ptr<LayerSurface> open(QWidget& strip, bool above);
    ~LayerSurface() override;
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    // Anchored to the right edge and the top (onTop) or bottom one, size and margins in pixels.
    void place(const QSize& size, bool onTop, const QMargins& margins);
    // Above ordinary windows (the top layer) or under them (the bottom layer).
    void setAbove(bool above);
    const QWidget* strip() const { return strip_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private {};
    enum class Role { Picture, Pointer };

public:
    LayerSurface(Private, QWidget& strip, wl_display* display, Role role, bool above);

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        QImage image;
        bool busy = false;
    };

    static const wl_registry_listener kRegistry;
    void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void globalRemoved(uint32_t name);
    void readEvents();
    // Reads and dispatches once a read has been prepared.
    void readPrepared();
    // Reads what has come in without waiting for more.
    void drain();
    void flush();
    // The picture's connection is heard only while it waits for the compositor.
    void updateListening();

    void createSurface();
    void destroySurface();
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void makeBuffers();
    void dropBuffers();
    void updateScale();
    void queuePresent();
    void present();
    // Brings the buffer's region up to the strip's content: the toolkit's own painting where it
    // has the buffer's size, else drawn anew.
    void paintInto(Buffer& buffer, const QRegion& region);

    void pointerEvent(QEvent::Type type, Qt::MouseButton button, uint32_t time);

    QPointer<QWidget> strip_;
    Role role_;
    // The pointer's surface, which the picture's owns.
    std::unique_ptr<LayerSurface> pointerSurface_;
    wl_display* display_;
    bool broken_ = false;
    bool awaitingConfigure_ = false;
    QSocketNotifier* notifier_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    uint32_t shellVersion_ = 0;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    // Every output by its global name, with its scale.
    struct Output {
        wl_output* output = nullptr;
        int scale = 1;
        bool entered = false;
    };
    std::map<uint32_t, Output> outputs_;

    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    // What the strip asks for, and what the compositor last gave.
    QSize wanted_;
    uint32_t anchor_ = 0;
    QMargins margins_;
    bool above_ = false;
    QSize size_;
    int scale_ = 1;

    // Two buffers in one shared-memory file, so one can be drawn while the other is shown.
    std::array<Buffer, 2> buffers_{};
    wl_shm_pool* pool_ = nullptr;
    void* memory_ = nullptr;
    std::size_t memorySize_ = 0;
    Buffer* shown_ = nullptr;
    // Changed since the last commit, in the strip's pixels.
    QRegion damage_;
    bool presentQueued_ = false;
    // A change that waits for a buffer the compositor lets go of.
    bool waitingForBuffer_ = false;
    bool rendering_ = false;
    bool toolkitPainted_ = false;

    QPointF pointerAt_;
    Qt::MouseButtons buttons_;
    bool pointerIn_ = false;
};

// Hands a pointer event at pos (the strip's pixels) to the strip's widgets through its window,
// as the toolkit does for a window on screen.
void sendPointer(QWidget& strip, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons, ulong timestamp = 0);

}  // namespace wayland
