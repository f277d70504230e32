#pragma once

#include <functional>
#include <memory>

class QObject;

// The bell as desktop programs ring it: the sound theme's "bell" event played by the desktop's
// sound server through libcanberra. The library is loaded and the server reached at the first
// ring, on a thread of the bell's own, so a server that is slow or hung never holds up the
// caller; where no server takes a ring, the ring goes to `otherwise` instead.
class SoundBell {
public:
    // otherwise rings the bell another way. It runs on the thread that rings the bell, which
    // needs an event loop: a ring the sound thread gives up on is queued back to it.
    explicit SoundBell(std::function<void()> otherwise);
    // Waits briefly for the sound thread; one stuck on a hung server is left to end by itself.
    ~SoundBell();
    SoundBell(const SoundBell&) = delete;
    SoundBell& operator=(const SoundBell&) = delete;

    // One ring; returns at once. Each ring is a sound of its own: a ring asked while another
    // sounds follows once that one has ended. A ring the server cannot play, or has not taken
    // up within a second, goes to `otherwise`.
    void ring();

private:
    struct Shared;
    void ringOtherwise(unsigned long long times);
    void checkTakenUp(unsigned long long ring);

    std::function<void()> otherwise_;
    std::shared_ptr<Shared> shared_;
    // Made at the first ring, on the ringing thread: the sound thread queues calls to it.
    std::unique_ptr<QObject> receiver_;
};
