#include "platform/linux/SoundBell.h"

#include <canberra.h>
#include <dlfcn.h>

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A ring the server has not taken up this soon goes to the other bell: a server that answers
// starts a sound within milliseconds, a hung one holds a call for half a minute before it fails.
constexpr std::chrono::milliseconds kTakeUpWithin{1000};
// The sound thread counts as held up once a single call to the server has lasted this long.
constexpr std::chrono::milliseconds kHeldUpAfter{500};
// The longest one sound keeps the next ring waiting; the bell itself lasts a fraction of that.
constexpr std::chrono::milliseconds kLongestSound{3000};
// How long the destructor waits for the sound thread to let the server go.
constexpr std::chrono::milliseconds kEndWithin{200};

// The desktop file's name, which is also the icon's.
constexpr const char* kApplicationId = VORNELL_APP_ID;

// libcanberra's functions, looked up in the library loaded at the first ring: until then
// neither it nor the sound server's client library is in memory.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play_full) playFull = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;

    // Never unloaded: the sound server's client library does not expect to be.
    static std::optional<Canberra> load() {
        void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return std::nullopt;
        Canberra c;
        if (resolve(lib, "ca_context_create", c.create) &&
            resolve(lib, "ca_context_change_props", c.changeProps) &&
            resolve(lib, "ca_context_open", c.open) &&
            resolve(lib, "ca_context_play_full", c.playFull) &&
            resolve(lib, "ca_context_destroy", c.destroy) &&
            resolve(lib, "ca_proplist_create", c.proplistCreate) &&
            resolve(lib, "ca_proplist_sets", c.proplistSets) &&
            resolve(lib, "ca_proplist_destroy", c.proplistDestroy))
            return c;
        return std::nullopt;
    }

    template <typename F>
    static bool resolve(void* lib, const char* name, F& f) {
        f = reinterpret_cast<F>(::dlsym(lib, name));
        return f != nullptr;
    }

    // A context connected to the sound server; null, with the error, when none answers.
    ca_context* connect(int& error) const {
        ca_context* c = nullptr;
        if ((error = create(&c)) != CA_SUCCESS) return nullptr;
        changeProps(c, CA_PROP_APPLICATION_NAME, "Vornell", CA_PROP_APPLICATION_ID, kApplicationId,
                    CA_PROP_APPLICATION_ICON_NAME, kApplicationId, nullptr);
        if ((error = open(c)) == CA_SUCCESS) return c;
        destroy(c);
        return nullptr;
    }

    // Starts the theme's bell; finished is called when its sound has ended.
    int playBell(ca_context* c, std::uint32_t id, ca_finish_callback_t finished, void* data) const {
        ca_proplist* p = nullptr;
        int error = proplistCreate(&p);
        if (error != CA_SUCCESS) return error;
        proplistSets(p, CA_PROP_EVENT_ID, "bell");
        proplistSets(p, CA_PROP_EVENT_DESCRIPTION, "Bell");
        proplistSets(p, CA_PROP_MEDIA_ROLE, "event");
        error = playFull(c, id, p, finished, data);
        proplistDestroy(p);
        return error;
    }
};

// The errors that say the server is gone or was never there: the next ring connects anew.
bool serverGone(int error) {
    switch (error) {
        case CA_ERROR_NODRIVER:
        case CA_ERROR_NOTAVAILABLE:
        case CA_ERROR_DISCONNECTED:
        case CA_ERROR_IO:
        case CA_ERROR_STATE:
        case CA_ERROR_DESTROYED:
        case CA_ERROR_FORKED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// What the ringing thread and the sound thread share; the sound thread keeps it alive after
// the bell is gone.
struct SoundBell::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    // Rings are numbered from 1 in the order asked; the settled ones, played or rung
    // otherwise, are always the first ones.
    unsigned long long asked = 0;
    unsigned long long settled = 0;
    // Set while the sound thread waits in a call to the server.
    std::optional<Clock::time_point> inCallSince;
    // The ring whose sound has not ended yet, 0 for none.
    std::uint32_t sounding = 0;
    bool started = false;
    bool noLibrary = false;
    bool ending = false;
    bool ended = false;
    // Null once the bell is gone: nothing is queued to it after that.
    SoundBell* owner = nullptr;

    // Queues rings to the other bell, under the mutex.
    void ringOtherwise(unsigned long long times) {
        if (times == 0 || !owner) return;
        SoundBell* bell = owner;
        QMetaObject::invokeMethod(
            bell->receiver_.get(), [bell, times] { bell->ringOtherwise(times); },
            Qt::QueuedConnection);
    }

    bool heldUp() const { return inCallSince && Clock::now() - *inCallSince >= kHeldUpAfter; }

    // Called by libcanberra on the server's thread when a sound has ended.
    static void finished(ca_context*, std::uint32_t id, int error, void* data) {
        auto* s = static_cast<Shared*>(data);
        const std::lock_guard lock(s->mutex);
        if (s->sounding == id) s->sounding = 0;
        // Cut off part-way, say by the server going away: the ring is not lost. A sound
        // cancelled by ending the context was not wanted any more.
        if (error != CA_SUCCESS && error != CA_ERROR_CANCELED && error != CA_ERROR_DESTROYED)
            s->ringOtherwise(1);
        s->wake.notify_all();
    }

    static void work(std::shared_ptr<Shared> s);
};

void SoundBell::Shared::work(std::shared_ptr<Shared> s) {
    const std::optional<Canberra> ca = Canberra::load();
    std::unique_lock lock(s->mutex);
    if (!ca) {
        s->noLibrary = true;
        s->ringOtherwise(s->asked - s->settled);
        s->settled = s->asked;
    }
    ca_context* context = nullptr;
    while (ca) {
        s->wake.wait(lock, [&] { return s->ending || s->settled < s->asked; });
        if (s->ending) break;
        const unsigned long long n = s->settled + 1;
        int error = CA_SUCCESS;
        if (!context) {
            s->inCallSince = Clock::now();
            lock.unlock();
            context = ca->connect(error);
            lock.lock();
            s->inCallSince.reset();
            if (!context) {
                // No server: every ring waiting so far goes to the other bell, and the next
                // one tries the server again.
                s->ringOtherwise(s->asked - s->settled);
                s->settled = s->asked;
                continue;
            }
        }
        // Rung otherwise meanwhile, since the server was slow to answer.
        if (s->settled >= n) continue;
        const auto id = static_cast<std::uint32_t>(n);
        s->sounding = id;
        s->inCallSince = Clock::now();
        lock.unlock();
        error = ca->playBell(context, id, &Shared::finished, s.get());
        ca_context* gone = nullptr;
        if (error != CA_SUCCESS && serverGone(error)) std::swap(gone, context);
        // Cancelling its sounds calls back, which takes the lock.
        if (gone) ca->destroy(gone);
        lock.lock();
        s->inCallSince.reset();
        if (s->settled < n) {
            s->settled = n;
            if (error != CA_SUCCESS) s->ringOtherwise(1);
        }
        if (error == CA_SUCCESS)
            s->wake.wait_for(lock, kLongestSound, [&] { return s->ending || s->sounding != id; });
        s->sounding = 0;
    }
    lock.unlock();
    if (context) ca->destroy(context);
    lock.lock();
    s->ended = true;
    s->wake.notify_all();
}

SoundBell::SoundBell(std::function<void()> otherwise) : otherwise_(std::move(otherwise)) {}

SoundBell::~SoundBell() {
    if (!shared_) return;
    std::unique_lock lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->ending = true;
    shared_->wake.notify_all();
    if (shared_->started)
        shared_->wake.wait_for(lock, kEndWithin, [this] { return shared_->ended; });
}

void SoundBell::ring() {
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        shared_->owner = this;
        receiver_ = std::make_unique<QObject>();
    }
    unsigned long long n = 0;
    {
        const std::lock_guard lock(shared_->mutex);
        if (!shared_->noLibrary) {
            n = ++shared_->asked;
            if (!shared_->started) {
                try {
                    std::thread(&Shared::work, shared_).detach();
                    shared_->started = true;
                } catch (const std::system_error&) {
                    --shared_->asked;
                    n = 0;
                }
            }
        }
    }
    if (n == 0) {
        ringOtherwise(1);
        return;
    }
    shared_->wake.notify_all();
    QTimer::singleShot(kTakeUpWithin, receiver_.get(), [this, n] { checkTakenUp(n); });
}

void SoundBell::checkTakenUp(unsigned long long ring) {
    unsigned long long times = 0;
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->settled >= ring) return;
        if (shared_->heldUp()) {
            times = ring - shared_->settled;
            shared_->settled = ring;
        }
    }
    if (times == 0) {
        // Still waiting behind another sound: look again once that has had its time.
        QTimer::singleShot(kTakeUpWithin, receiver_.get(), [this, ring] { checkTakenUp(ring); });
        return;
    }
    ringOtherwise(times);
}

void SoundBell::ringOtherwise(unsigned long long times) {
    for (; times > 0; --times) otherwise_();
}
