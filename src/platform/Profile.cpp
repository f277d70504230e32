#include "platform/Profile.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reading streams the file and stops at the answer, so a huge file costs no more than the bytes
// before the entry. Writing rewrites the whole file into a temporary beside it and renames it
// over the old one under a lock on the directory: a crash leaves either the old or the new text,
// and two writers never lose each other's entries.
namespace profile {
namespace {

const QByteArrayView kBom("\xEF\xBB\xBF", 3);
constexpr qsizetype kChunk = 64 * 1024;
constexpr int kMaxLinks = 40;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.sliced(begin, end - begin);
}

// A line's text without its ending: the LF is already gone, a CR before it goes too.
QByteArrayView withoutCr(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

bool isAscii(QByteArrayView s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Plain UTF-8 decoding, except that a leading U+FEFF stays a character: only the file's very
// first bytes are a byte-order mark, and a name or value starting with one is not the same text.
QString decoded(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Names are compared as text. Plain ASCII is by far the common case and folds the same either
// way, so it skips the decoding.
bool sameName(QByteArrayView a, QByteArrayView b) {
    if (isAscii(a) && isAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    }
    return decoded(a).compare(decoded(b), Qt::CaseInsensitive) == 0;
}

// A name that, written out, reads back as the same name and nothing else. Names that could not
// be written are never found either, so the reader and the writer agree on what exists.
bool storable(QByteArrayView name) {
    if (name.isEmpty() || name.front() == '[' || name.front() == ';') return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '=' || c == ']'; });
}

// The bytes stored for a value: it ends at its first NUL, and a line break inside it must not
// start a new line (it would plant entries), so it becomes a space.
QByteArray storedValue(QByteArrayView value) {
    const qsizetype nul = value.indexOf('\0');
    QByteArray stored = (nul < 0 ? value : value.first(nul)).toByteArray();
    stored.replace('\r', ' ').replace('\n', ' ');
    return stored;
}

struct Line {
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    bool blank = true;
    QByteArrayView name;    // trimmed section or key name
    qsizetype equals = -1;  // offset of the entry's "=" in the line
    QByteArrayView value;   // trimmed
};

Line classify(QByteArrayView content) {
    Line line;
    const QByteArrayView text = trimmed(content);
    if (text.isEmpty()) return line;
    line.blank = false;
    if (text.front() == ';') return line;
    if (text.front() == '[') {
        const QByteArrayView rest = text.sliced(1);
        const qsizetype close = rest.indexOf(']');
        line.kind = Line::Kind::Section;
        line.name = trimmed(close < 0 ? rest : rest.first(close));
        return line;
    }
    const qsizetype equals = content.indexOf('=');
    if (equals < 0) return line;
    line.kind = Line::Kind::Entry;
    line.name = trimmed(content.first(equals));
    line.equals = equals;
    line.value = trimmed(content.sliced(equals + 1));
    return line;
}

// Looks for section/key one line at a time, so the file reader can feed it chunk by chunk.
class Finder {
public:
    Finder(QByteArrayView section, QByteArrayView key)
        : section_(trimmed(section)), key_(trimmed(key)) {
        done_ = !storable(section_) || !storable(key_);
    }

    bool done() const { return done_; }

    // Takes the next line without its ending; true once the answer is known.
    bool feed(QByteArrayView content) {
        if (done_) return true;
        if (first_ && content.startsWith(kBom)) content = content.sliced(kBom.size());
        first_ = false;
        const Line line = classify(content);
        if (line.kind == Line::Kind::Section) {
            // A later section of the same name is never seen: the first one ends the search.
            if (inSection_) done_ = true;
            inSection_ = sameName(line.name, section_);
        } else if (inSection_ && line.kind == Line::Kind::Entry && sameName(line.name, key_)) {
            value_ = line.value.toByteArray();
            done_ = true;
        }
        return done_;
    }

    std::optional<QByteArray> take() { return std::move(value_); }

private:
    QByteArrayView section_;
    QByteArrayView key_;
    bool first_ = true;
    bool inSection_ = false;
    bool done_ = false;
    std::optional<QByteArray> value_;
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the error a deferred write may only show here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

ssize_t readSome(int fd, char* data, qsizetype size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool writeAll(int fd, QByteArrayView data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, static_cast<size_t>(data.size() - done));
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

std::optional<QByteArray> readValue(QByteArrayView section, QByteArrayView key,
                                    const QString& path) {
    Finder finder(section, key);
    if (finder.done()) return std::nullopt;
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below like any non-file.
    Fd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    QByteArray pending;
    qsizetype scanned = 0;  // pending[0, scanned) holds no LF
    for (;;) {
        const qsizetype old = pending.size();
        const ssize_t n = readSome(fd.get(), growForChunk(pending), kChunk);
        if (n < 0) return std::nullopt;
        pending.resize(old + n);
        if (n == 0) {
            if (!pending.isEmpty()) finder.feed(withoutCr(pending));
            return finder.take();
        }
        qsizetype start = 0;
        for (qsizetype lf; (lf = pending.indexOf('\n', scanned)) >= 0;) {
            if (finder.feed(withoutCr(QByteArrayView(pending).sliced(start, lf - start)))) {
                return finder.take();
            }
            start = scanned = lf + 1;
        }
        pending.remove(0, start);
        scanned = pending.size();
    }
}

int copyOut(QStringView text, QChar* buffer, int size) {
    qsizetype n = std::min<qsizetype>(text.size(), size - 1);
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate()) {
        --n;
    }
    std::copy_n(text.data(), n, buffer);
    buffer[n] = QChar(0);
    return static_cast<int>(n);
}

QStringView upToNul(QStringView s) {
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.first(nul);
}

// Follows symlinks on the last component so the temporary lands beside the real file and the
// rename replaces the file, not the link. A dangling link yields its target, which gets created.
QByteArray resolveLinks(QByteArray path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        QByteArray target(std::max<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n =
            ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n <= 0 || n >= target.size()) return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0) target.prepend(path.first(slash + 1));
        }
        path = target;
    }
    return path;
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

bool isTemporaryOf(const char* name, QByteArrayView base) {
    const QByteArrayView n(name, static_cast<qsizetype>(std::strlen(name)));
    constexpr qsizetype kRandom = 6;  // mkstemp's XXXXXX
    if (n.size() != base.size() + 2 + kRandom || !n.startsWith('.')) return false;
    if (n.sliced(1, base.size()) != base || n[base.size() + 1] != '.') return false;
    const QByteArrayView random = n.last(kRandom);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A temporary exists only while its writer holds the directory lock, so one found while we hold
// it was left by a writer that died between creating and renaming it.
void removeStaleTemporaries(int dirFd, QByteArrayView base) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (isTemporaryOf(entry->d_name, base) &&
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool lockExclusive(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::optional<QByteArray> lookup(QByteArrayView text, QByteArrayView section, QByteArrayView key) {
    Finder finder(section, key);
    qsizetype pos = 0;
    while (pos < text.size() && !finder.done()) {
        const qsizetype lf = text.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? text.size() : lf;
        finder.feed(withoutCr(text.sliced(pos, end - pos)));
        pos = end + 1;
    }
    return finder.take();
}

std::optional<QByteArray> update(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                                 QByteArrayView value) {
    section = trimmed(section);
    key = trimmed(key);
    if (!storable(section) || !storable(key)) return std::nullopt;
    const QByteArray stored = storedValue(value);

    // New lines follow the file's own style, judged by its first line ending.
    const qsizetype firstLf = text.indexOf('\n');
    const QByteArrayView eol = (firstLf > 0 && text[firstLf - 1] == '\r') ? "\r\n" : "\n";

    const qsizetype bodyStart = text.startsWith(kBom) ? kBom.size() : 0;
    bool inSection = false;
    qsizetype insertAt = -1;  // just past the section's last non-blank line
    qsizetype pos = bodyStart;
    while (pos < text.size()) {
        const qsizetype lf = text.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? text.size() : lf + 1;
        const QByteArrayView content = withoutCr(text.sliced(pos, (lf < 0 ? end : lf) - pos));
        const Line line = classify(content);
        if (line.kind == Line::Kind::Section) {
            if (inSection) break;
            if (sameName(line.name, section)) {
                inSection = true;
                insertAt = end;
            }
        } else if (inSection && !line.blank) {
            if (line.kind == Line::Kind::Entry && sameName(line.name, key)) {
                // Keep the key as spelled, through the "=", and the line's own ending.
                const qsizetype valueAt = pos + line.equals + 1;
                const qsizetype valueEnd = pos + content.size();
                QByteArray out;
                out.reserve(text.size() - (valueEnd - valueAt) + stored.size());
                out.append(text.first(valueAt)).append(stored).append(text.sliced(valueEnd));
                return out;
            }
            insertAt = end;
        }
        pos = end;
    }

    QByteArray added;
    const QByteArrayView before = text.first(inSection ? insertAt : text.size());
    // Appending after a last line that has no ending: end it first. A lone CR there already
    // half-ends it; its LF completes the pair without changing what the line reads as.
    if (before.size() > bodyStart && !before.endsWith('\n')) {
        added.append(before.endsWith('\r') ? QByteArrayView("\n") : eol);
    }
    if (!inSection) added.append('[').append(section).append(']').append(eol);
    added.append(key).append('=').append(stored).append(eol);

    QByteArray out;
    out.reserve(text.size() + added.size());
    out.append(before).append(added).append(text.sliced(before.size()));
    return out;
}

int readString(QStringView section, QStringView key, QStringView def, QChar* buffer, int size,
               const QString& path) {
    if (size <= 0 || buffer == nullptr) return 0;
    const std::optional<QByteArray> value = readValue(section.toUtf8(), key.toUtf8(), path);
    if (!value) return copyOut(upToNul(def), buffer, size);
    return copyOut(decoded(*value), buffer, size);
}

int writeString(QStringView section, QStringView key, QStringView value, const QString& path) {
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    const QByteArray text = upToNul(value).toUtf8();
    // Refuse bad names before touching anything.
    if (!update({}, sectionName, keyName, text)) return 0;

    const QByteArray target = resolveLinks(QFile::encodeName(path));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dirPath = slash < 0    ? QByteArray(".")
                               : slash == 0 ? QByteArray("/")
                                            : target.first(slash);
    const QByteArray base = target.sliced(slash + 1);
    if (base.isEmpty() || base == "." || base == "..") return 0;

    // The lock sits on the directory: it outlives the rename that replaces the file, and leaves
    // no lock file behind. It is released when dir closes.
    const Fd dir(::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || !lockExclusive(dir.get())) return 0;

    QByteArray old;
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    {
        const Fd file(::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (file) {
            struct stat st {};
            if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
            // A file nobody may write is read-only, even to root, who the bits do not stop.
            if ((st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0) return 0;
            exists = true;
            mode = st.st_mode & 07777;
            owner = st.st_uid;
            group = st.st_gid;
            for (;;) {
                const qsizetype had = old.size();
                const ssize_t n = readSome(file.get(), growForChunk(old), kChunk);
                if (n < 0) return 0;
                old.resize(had + n);
                if (n == 0) break;
            }
        } else if (errno != ENOENT) {
            return 0;
        }
    }
    // The rename needs the directory, and would happily replace a file we must not touch.
    if (::access(dirPath.constData(), W_OK) != 0) return 0;

    removeStaleTemporaries(dir.get(), base);
    const std::optional<QByteArray> next = update(old, sectionName, keyName, text);
    if (!next) return 0;
    if (exists && *next == old) return 1;
    if (!exists) mode = 0666 & ~currentUmask();

    QByteArray temporary = target.first(slash + 1) + "." + base + ".XXXXXX";
    Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) return 0;
    if (exists) {
        // Best effort: only root may give the file back to another owner.
        [[maybe_unused]] const int kept = ::fchown(out.get(), owner, group);
    }
    const bool written =
        writeAll(out.get(), *next) && ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0;
    if (!out.close() || !written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return 0;
    }
    // The new text is in place and visible; a failed directory sync cannot undo that, so it
    // does not turn the result into a failure.
    [[maybe_unused]] const int synced = ::fsync(dir.get());
    return 1;
}

}  // namespace profile
