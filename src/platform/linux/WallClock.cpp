#include "platform/linux/WallClock.h"

#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTime>
#include <QtGlobal>
#include <array>
#include <cstring>

namespace wallclock {

QDateTime now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // localtime_r, unlike tzset and localtime, does not look at the zone file again.
    tm local{};
    if (!::localtime_r(&ts.tv_sec, &local)) return QDateTime::currentDateTime();
    const qint64 ms = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // A fixed offset: the date and time are the local ones, and nothing asks the zone again.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, int(local.tm_gmtoff));
}

void reloadZone() {
    ::tzset();
}

QByteArray zoneFile() {
    if (qEnvironmentVariableIsSet("TZ")) return {};
    return QByteArrayLiteral("/etc/localtime");
}

namespace {
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kDirEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
}  // namespace

ZoneWatch::ZoneWatch(const QByteArray& path, std::function<void()> changed)
    : path_(path), changed_(std::move(changed)) {
    const qsizetype slash = path_.lastIndexOf('/');
    if (slash < 0) return;
    name_ = path_.mid(slash + 1);
    const QByteArray dir = slash == 0 ? QByteArray("/") : path_.first(slash);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    dirWatch_ = ::inotify_add_watch(fd_, dir.constData(), kDirEvents);
    watchFile();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readEvents(); });
}

ZoneWatch::~ZoneWatch() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// The watch follows a link to the file it names, so it is asked for again whenever the name
// may point elsewhere. The same file keeps its watch: removing it first would lose a write that
// came in between.
void ZoneWatch::watchFile() {
    const int watch = ::inotify_add_watch(fd_, path_.constData(), kFileEvents);
    if (fileWatch_ >= 0 && fileWatch_ != watch && fileWatch_ != dirWatch_)
        ::inotify_rm_watch(fd_, fileWatch_);
    fileWatch_ = watch;
}

void ZoneWatch::readEvents() {
    bool relevant = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            // A full queue lost events: the zone may have changed.
            const bool lost = event.mask & IN_Q_OVERFLOW;
            const bool file = event.wd == fileWatch_ && (event.mask & (kFileEvents | IN_IGNORED));
            const bool entry = event.wd == dirWatch_ && event.len > 0 && name_ == name;
            if (lost || file || entry) relevant = true;
        }
    }
    if (!relevant) return;
    watchFile();
    changed_();
}

}  // namespace wallclock
