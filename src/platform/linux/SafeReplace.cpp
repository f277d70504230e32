#include "platform/linux/SafeReplace.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/linux/Fd.h"

// A replace rewrites the whole file (up to kMaxSize) into a temporary beside it and renames it
// over the old one: a crash leaves either the old or the new content. Writers take a write lock on
// the file itself, which only those who may write the file can hold, so two never lose each
// other's changes; they wait for it a short while at most, never for a stopped or slow process.
// Where the file cannot be renamed over (a mount point, a directory we may not write), it is
// rewritten in place instead, so that a kill leaves the old or the new content there too.
namespace safereplace {
namespace {

using posix::Fd;

constexpr qsizetype kChunk = qsizetype{64} * 1024;
constexpr int kMaxLinks = 40;
// A file that keeps changing under a write is given up on after this many readings.
constexpr int kAttempts = 5;

using Clock = std::chrono::steady_clock;
// How long a write waits for another writer's lock before it fails like any other write. Writes
// run on the window thread, the panel's OK makes five, and the strip ticks every second.
constexpr auto kLockWait = std::chrono::milliseconds(200);
// How often a waiting write tries the lock again.
constexpr auto kLockPoll = std::chrono::milliseconds(1);
// Each write replaces the file, so a lock on the file it replaced queues no one for the next one.
// Writers that wait say so with a read lock on the directory, and a write that finds one first
// lets them go ahead, for this long at most.
constexpr auto kTurn = std::chrono::milliseconds(10);

// Writes data from the file's start, for a new temporary and for a file rewritten in place.
bool writeAllAt(int fd, QByteArrayView data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, static_cast<size_t>(data.size() - done),
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Makes room for another chunk at the end of buffer without quadratic copying on long lines.
char* growForChunk(QByteArray& buffer) {
    const qsizetype old = buffer.size();
    if (buffer.capacity() < old + kChunk)
        buffer.reserve(std::max(2 * buffer.capacity(), old + kChunk));
    buffer.resize(old + kChunk);
    return buffer.data() + old;
}

QByteArray directoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.first(slash);
}

// The kernel does not follow a link in a sticky world-writable directory (/tmp) unless it is the
// caller's or the directory owner's, so a link planted there cannot redirect the caller's
// writes. Links resolved here by hand get the same rule.
bool followable(const QByteArray& path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat dir {};
    if (::stat(directoryOf(path).constData(), &dir) != 0) return false;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return dir.st_uid == link.st_uid;
}

// Follows symlinks on the last component so the temporary lands beside the real file and the
// rename replaces the file, not the link. A dangling link yields its target, which gets created.
// Nothing when a link must not be followed or cannot be read.
std::optional<QByteArray> resolveLinks(QByteArray path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (!followable(path, st)) return std::nullopt;
        QByteArray target(std::max<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n =
            ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n <= 0 || n >= target.size()) return std::nullopt;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0) target.prepend(path.first(slash + 1));
        }
        path = target;
    }
    return std::nullopt;
}

mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return static_cast<mode_t>(mask);
            }
        }
    }
    // Kernels without the field: the only portable query sets it, briefly.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The whole file, however long it grows.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

enum class Lock { Held, Busy, Unsupported, Failed };

// An open file description's write lock: it needs the file open for writing, so only those who
// may write the file can hold it. It conflicts with every other lock on the file, a reader's
// included, and goes when the last descriptor of the file closes, or its process ends.
Lock tryLock(int fd) {
    struct flock lock = wholeFile(F_WRLCK);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Lock::Held;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return Lock::Busy;
        // A file system that keeps no locks (NFS without its lock service).
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return Lock::Unsupported;
        return Lock::Failed;
    }
}

// The time a write may spend waiting for others.
class Deadline {
public:
    explicit Deadline(Clock::duration wait) : end_(Clock::now() + wait) {}
    bool passed() const { return Clock::now() >= end_; }
    // Waits a little before the next try; false once the time is up.
    bool pause() const {
        const Clock::time_point now = Clock::now();
        if (now >= end_) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kLockPoll, end_ - now));
        return true;
    }

private:
    Clock::time_point end_;
};

// A read lock on the directory says a writer is waiting: it needs no right to write, so anyone who
// may read the directory can fake one, and costs each write kTurn at most.
void sayWaiting(int dirFd, bool waiting) {
    struct flock lock = wholeFile(waiting ? F_RDLCK : F_UNLCK);
    [[maybe_unused]] const int said = ::fcntl(dirFd, F_OFD_SETLK, &lock);
}

bool othersWaiting(int dirFd) {
    struct flock lock = wholeFile(F_WRLCK);
    return ::fcntl(dirFd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void letWaitingGoFirst(int dirFd) {
    const Deadline turn(kTurn);
    while (othersWaiting(dirFd) && turn.pause()) {
    }
}

// Our temporaries are named ".<file>.vornell-tmp.XXXXXX": the marker is ours alone, so other
// tools' "name.XXXXXX" files and the user's ".vornell.ini.backup" never match.
const QByteArrayView kTemporaryMarker(".vornell-tmp.");
constexpr qsizetype kRandom = 6;  // mkstemp's XXXXXX

QByteArray temporaryTemplate(const QByteArray& directoryPrefix, QByteArrayView name) {
    QByteArray pattern = directoryPrefix;
    pattern.append('.').append(name).append(kTemporaryMarker).append(QByteArray(kRandom, 'X'));
    return pattern;
}

bool isTemporaryOf(const char* name, QByteArrayView base) {
    QByteArrayView n(name, static_cast<qsizetype>(std::strlen(name)));
    if (!n.startsWith('.')) return false;
    n = n.sliced(1);
    if (!n.startsWith(base)) return false;
    n = n.sliced(base.size());
    if (n.size() != kTemporaryMarker.size() + kRandom || !n.startsWith(kTemporaryMarker)) {
        return false;
    }
    const QByteArrayView random = n.last(kRandom);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A writer locks its temporary from creating it to renaming it, so one that nobody has locked
// was left by a writer that died in between: our marker, a plain file of our own with no other
// name, and no lock on it. Where the file system keeps no locks, none is provably stale.
bool abandoned(int dirFd, const char* name, const struct stat& seen) {
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(dirFd, name, O_RDONLY | flags);
    if (fd < 0) fd = ::openat(dirFd, name, O_WRONLY | flags);
    const Fd file(fd);
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || st.st_dev != seen.st_dev ||
        st.st_ino != seen.st_ino) {
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    return ::fcntl(file.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

void removeStaleTemporaries(int dirFd, QByteArrayView base) {
    Fd listFd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd) return;
    DIR* dir = ::fdopendir(listFd.get());
    if (dir == nullptr) return;
    // The stream closes the descriptor from here on.
    listFd.release();
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (isTemporaryOf(entry->d_name, base) &&
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == self && st.st_nlink == 1 && abandoned(dirFd, entry->d_name, st)) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Where a write goes: the real file behind any links, the directory holding it, its own name.
struct Target {
    QByteArray path;
    QByteArray directory;
    QByteArray name;
};

std::optional<Target> resolveTarget(const QByteArray& path) {
    std::optional<QByteArray> resolved = resolveLinks(path);
    if (!resolved) return std::nullopt;
    Target target;
    target.path = std::move(*resolved);
    target.directory = directoryOf(target.path);
    target.name = target.path.sliced(target.path.lastIndexOf('/') + 1);
    if (target.name.isEmpty() || target.name == "." || target.name == "..") return std::nullopt;
    return target;
}

// The file a write replaces: its text, the mode and owner its replacement keeps, and which file
// it was, in which state.
struct OldFile {
    bool exists = false;
    bool settled = true;  // nothing changed it while it was read
    QByteArray text;
    mode_t mode = 0;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    struct stat state {};
};

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

// Whether path is still the file that was read, as it was read. Editors that save in place
// (truncate, then write) ignore our lock; a text built from what one had half-written must not
// replace what it then finished.
bool unchangedSince(const QByteArray& path, const OldFile& old) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return !old.exists && errno == ENOENT;
    return old.exists && sameState(st, old.state);
}

// The rename needs the directory, and would happily replace a file we must not touch.
bool directoryWritable(const QByteArray& directory) {
    return ::access(directory.constData(), W_OK) == 0;
}

// The file at path, opened for reading and writing and locked; Missing when nothing is there,
// Busy when another writer kept the lock until the deadline, Failed when the file must not be
// replaced (not a plain file, not writable, too large).
struct Locked {
    enum class State { Locked, Missing, Busy, Failed };
    State state;
    Fd fd{};
};

Locked openLocked(const QByteArray& path, int dirFd, const Deadline& deadline) {
    using State = Locked::State;
    struct Waiting {
        int dirFd;
        bool said = false;
        void say() {
            if (!std::exchange(said, true)) sayWaiting(dirFd, true);
        }
        ~Waiting() {
            if (said) sayWaiting(dirFd, false);
        }
    } waiting{dirFd};
    for (;;) {
        struct stat link {};
        if (::lstat(path.constData(), &link) != 0) {
            return {errno == ENOENT ? State::Missing : State::Failed};
        }
        // Only a plain file is opened for writing: opening a device may do things. A link that
        // appeared since the links were resolved is not followed.
        if (!S_ISREG(link.st_mode)) return {State::Failed};
        Fd fd(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd) {
            // Gone since the lstat, or leased: the lease's holder is told to let go, and the open
            // does not wait for it.
            const int error = errno;
            if ((error == ENOENT || error == EWOULDBLOCK) && deadline.pause()) continue;
            return {error == EWOULDBLOCK ? State::Busy : State::Failed};
        }
        struct stat st {};
        // A file nobody may write is read-only, even to root, who the bits do not stop.
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
            st.st_size > kMaxSize) {
            return {State::Failed};
        }
        Lock lock = tryLock(fd.get());
        while (lock == Lock::Busy) {
            waiting.say();
            if (!deadline.pause()) return {State::Busy};
            lock = tryLock(fd.get());
        }
        if (lock == Lock::Failed) return {State::Failed};
        // The writer we waited for may have put a new file in its place: that one is locked next.
        struct stat now {};
        if (::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            return {State::Locked, std::move(fd)};
        }
        if (deadline.passed()) return {State::Busy};
    }
}

// The locked file's text and state; nothing when it cannot be read to the end or has grown too
// large.
std::optional<OldFile> readOldFile(int fd) {
    OldFile old;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > kMaxSize) return std::nullopt;
    old.exists = true;
    old.mode = st.st_mode & 07777;
    old.owner = st.st_uid;
    old.group = st.st_gid;
    old.state = st;
    old.text.reserve(st.st_size + kChunk);
    for (;;) {
        const qsizetype had = old.text.size();
        const ssize_t n = posix::readSome(fd, growForChunk(old.text), static_cast<size_t>(kChunk));
        if (n < 0) return std::nullopt;
        old.text.resize(had + n);
        if (n == 0) break;
        if (old.text.size() > kMaxSize) return std::nullopt;  // it grew while read
    }
    struct stat end {};
    if (::fstat(fd, &end) != 0) return std::nullopt;
    old.settled = sameState(st, end) && end.st_size == old.text.size();
    return old;
}

// Gives the new file the old one's owner and group, as far as we may: only root can give it
// back to its owner, but any member of the group can give it back to the group, so a writer
// sharing the file through its group does not lock the owner out. False when the group could
// not be kept: its rights must then not pass to the group the file has now.
bool keepOwnership(int fd, const OldFile& old) {
    if (::fchown(fd, old.owner, old.group) == 0) return true;
    if (::fchown(fd, static_cast<uid_t>(-1), old.group) == 0) return true;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_gid == old.group;
}

// The extended attribute names of the file at path, each ended by a 0; nothing when it has
// none or its file system keeps none.
QByteArray attributeNames(const QByteArray& path) {
    for (;;) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size <= 0) return {};
        QByteArray names(size, '\0');
        const ssize_t got = ::llistxattr(path.constData(), names.data(), names.size());
        if (got >= 0) return names.first(got);
        if (errno != ERANGE) return {};
    }
}

std::optional<QByteArray> attribute(const QByteArray& path, const char* name) {
    for (;;) {
        const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size < 0) return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t got = ::lgetxattr(path.constData(), name, value.data(), value.size());
        if (got >= 0) return value.first(got);
        if (errno != ERANGE) return std::nullopt;
    }
}

// Extended attributes belong to the file, not to its name, so the replacement gets them. Most
// are copied as far as we may, like the owner; an access ACL must arrive as it was, or the
// write fails: lost, it shuts out the users it names; copied onto a file whose group could not
// be kept, it hands the group's rights to the writer's group.
bool copyAttributes(const QByteArray& from, int to, bool groupKept) {
    const QByteArray names = attributeNames(from);
    for (qsizetype at = 0; at < names.size();) {
        const char* name = names.constData() + at;
        at += static_cast<qsizetype>(std::strlen(name)) + 1;
        const bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
        const std::optional<QByteArray> value = attribute(from, name);
        if (!value) {
            if (acl) return false;
            continue;
        }
        if (acl && !groupKept) return false;
        const bool copied =
            ::fsetxattr(to, name, value->constData(), static_cast<size_t>(value->size()), 0) == 0;
        if (acl && !copied) return false;
    }
    return true;
}

// What one try at putting the text in place came to; Changed when the file was no longer the
// one read, so the write starts over with a fresh reading.
enum class Outcome { Done, Refused, Failed, Changed };

// A temporary beside the target, locked while it is open, removed again unless it was renamed
// into place, also when an exception (out of memory) leaves the write.
class Temporary {
public:
    Temporary(QByteArray path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    Temporary(Temporary&& other) noexcept
        : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
    // Removed before its descriptor closes: never seen unlocked.
    ~Temporary() {
        if (!path_.isEmpty()) ::unlink(path_.constData());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    Temporary& operator=(Temporary&&) = delete;

    int fd() const { return fd_.get(); }

    // 0 once it is in target's place, or the rename's errno.
    int renameTo(const QByteArray& target) {
        if (::rename(path_.constData(), target.constData()) != 0) return errno;
        path_.clear();
        return 0;
    }

    // Puts it in target's place only if nothing is there, so a file another writer has just
    // made is not replaced unseen. Changed when there is one.
    Outcome createAs(const QByteArray& target) {
        if (::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
            path_.clear();
            return Outcome::Done;
        }
        if (errno == EEXIST) return Outcome::Changed;
        // File systems without the flag: a second name, made only if it is free, then the
        // first one goes.
        if (errno != EINVAL) return Outcome::Failed;
        if (::link(path_.constData(), target.constData()) != 0) {
            return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
        }
        return Outcome::Done;  // the destructor removes the temporary's own name
    }

private:
    QByteArray path_;
    Fd fd_;
};

// Writes text, synced, to a new temporary beside the target with the old file's mode, owner,
// group and extended attributes; nothing, and no temporary left behind, when it cannot.
std::optional<Temporary> writeTemporary(const Target& target, QByteArrayView text,
                                        const OldFile& old) {
    mode_t mode = old.exists ? old.mode : 0666 & ~currentUmask();
    QByteArray name = temporaryTemplate(target.path.chopped(target.name.size()), target.name);
    Fd out(::mkostemp(name.data(), O_CLOEXEC));
    if (!out) return std::nullopt;
    // Locked from the start, so no other write takes it for a dead one's; the lock stays on the
    // new file until the write is over.
    [[maybe_unused]] const Lock locked = tryLock(out.get());
    const int fd = out.get();
    Temporary temporary(std::move(name), std::move(out));
    const bool groupKept = !old.exists || keepOwnership(fd, old);
    if (!groupKept) mode &= ~mode_t(0070);
    // The attributes come after the text: writing would drop some (file capabilities).
    const bool written = writeAllAt(fd, text) && ::fchmod(fd, mode) == 0 &&
                         (!old.exists || copyAttributes(target.path, fd, groupKept)) &&
                         ::fsync(fd) == 0;
    if (!written) return std::nullopt;
    return temporary;
}

// For a file that cannot be replaced, only rewritten where it is: one bound over by a mount, or
// one in a directory we may not write. Done in as few steps as can be, each of which leaves text
// that reads as the old or the new: a longer text gets its room first, then goes in with one
// write; a shorter one goes in padded to the old length, and then the file is cut. Synced before
// it counts as done; a failure part-way puts the old text back.
Outcome rewriteInPlace(int fd, const OldFile& old, QByteArrayView text, const Padding& padding) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Outcome::Failed;
    if (!sameState(st, old.state)) return Outcome::Changed;
    const qsizetype oldSize = old.text.size();
    // Room for a longer text first, so a full disk refuses the write before a byte changes.
    if (text.size() > oldSize &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return Outcome::Failed;
    }
    const bool cut = text.size() < oldSize;
    std::optional<QByteArray> padded;
    if (cut && padding) padded = padding(text, oldSize);
    if (writeAllAt(fd, padded ? QByteArrayView(*padded) : text) &&
        (!cut || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0) && ::fsync(fd) == 0) {
        return Outcome::Done;
    }
    // The old text goes back into blocks the file already had.
    [[maybe_unused]] const bool restored = writeAllAt(fd, old.text) &&
                                           ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 &&
                                           ::fsync(fd) == 0;
    return Outcome::Failed;
}

// Puts text in the target's place: a synced temporary renamed over it in one step, or where
// that cannot be, the locked file rewritten in place.
Outcome install(const Target& target, const Fd& dir, const Fd& file, const OldFile& old,
                QByteArrayView text, const Padding& padding) {
    if (!directoryWritable(target.directory)) {
        return old.exists ? rewriteInPlace(file.get(), old, text, padding) : Outcome::Refused;
    }
    std::optional<Temporary> temporary = writeTemporary(target, text, old);
    if (!temporary) return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    if (!old.exists) {
        outcome = temporary->createAs(target.path);
    } else if (!unchangedSince(target.path, old)) {
        return Outcome::Changed;
    } else if (const int renamed = temporary->renameTo(target.path); renamed == 0) {
        outcome = Outcome::Done;
    } else if (renamed == EBUSY) {
        // A mount point cannot be renamed over (a file bound into a container is one).
        return rewriteInPlace(file.get(), old, text, padding);
    }
    // The new text is in place and visible; a failed directory sync cannot undo that, so it
    // does not turn the result into a failure.
    if (outcome == Outcome::Done) {
        [[maybe_unused]] const int synced = ::fsync(dir.get());
    }
    return outcome;
}

Result resultOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return Result::Written;
        case Outcome::Refused:
            return Result::Refused;
        case Outcome::Failed:
        case Outcome::Changed:
            break;
    }
    return Result::Failed;
}

}  // namespace

Result edit(const QByteArray& path, const Edit& change, const Padding& padding) {
    const std::optional<Target> target = resolveTarget(path);
    if (!target) return Result::Refused;
    const Fd dir(::open(target->directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Result::Failed;
    letWaitingGoFirst(dir.get());
    const Deadline deadline(kLockWait);
    // A retry follows a write by someone else, not a crash: no new leftovers to look for.
    bool swept = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Locked file = openLocked(target->path, dir.get(), deadline);
        if (file.state == Locked::State::Busy) return Result::Busy;
        if (file.state == Locked::State::Failed) return Result::Refused;
        const std::optional<OldFile> old = file.fd ? readOldFile(file.fd.get()) : OldFile{};
        if (!old) return Result::Failed;
        // Only a writer holding the file's lock can be sure whose temporaries are left over.
        if (!swept && old->exists && directoryWritable(target->directory)) {
            removeStaleTemporaries(dir.get(), target->name);
            swept = true;
        }
        if (!old->settled) continue;
        const std::optional<QByteArray> next = change(old->text);
        if (!next) return Result::Declined;
        if (old->exists && *next == old->text) return Result::Unchanged;
        const Outcome outcome = install(*target, dir, file.fd, *old, *next, padding);
        if (outcome != Outcome::Changed) return resultOf(outcome);
    }
    // Changed under every reading: someone keeps writing it without the lock.
    return Result::Busy;
}

Result replace(const QByteArray& path, QByteArrayView content, const Padding& padding) {
    return edit(
        path,
        [content](QByteArrayView) { return std::optional<QByteArray>(content.toByteArray()); },
        padding);
}

}  // namespace safereplace
