#include "platform/linux/ProfileFile.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/linux/Fd.h"
#include "platform/linux/SafeReplace.h"
#include "platform/text/IniText.h"

// Reading streams the file and stops at the answer, so a huge file costs no more than the bytes
// before the entry. Writing builds the whole new text from the old and hands it to safereplace,
// which puts it in place so that a crash or a kill leaves either the old or the new text, and
// two writers never lose each other's entries.
namespace profile {
namespace {

constexpr qsizetype kChunk = qsizetype{64} * 1024;

std::optional<QByteArray> readValue(QByteArrayView section, QByteArrayView key,
                                    const QByteArray& path) {
    Finder finder(section, key);
    if (finder.done()) return std::nullopt;
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below like any non-file.
    const posix::Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = posix::readSome(fd.get(), chunk.data(), static_cast<size_t>(kChunk));
        if (n < 0) return std::nullopt;
        if (n == 0) return finder.finish();
        if (finder.feed(QByteArrayView(chunk).first(n))) return finder.finish();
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

int store(QStringView section, QStringView key, QStringView value, const QByteArray& path) {
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    const QByteArray text = upToNul(value).toUtf8();
    // Refuse bad names before touching anything.
    if (!storableNames(sectionName, keyName)) return 0;

    const safereplace::Result result = safereplace::edit(
        path, [&](QByteArrayView old) { return update(old, sectionName, keyName, text); },
        // Blank lines read as nothing, so a kill in the middle of a rewrite in place leaves the
        // new entries.
        paddedWithBlankLines);
    return result == safereplace::Result::Written || result == safereplace::Result::Unchanged ? 1
                                                                                              : 0;
}

}  // namespace

int readString(QStringView section, QStringView key, QStringView def, QChar* buffer, int size,
               const QByteArray& path) {
    if (size <= 0 || buffer == nullptr) return 0;
    try {
        const std::optional<QByteArray> value = readValue(section.toUtf8(), key.toUtf8(), path);
        if (value) return copyOut(decoded(*value), buffer, size);
    } catch (const std::exception&) {
        // Out of memory, on a line of hundreds of megabytes: no value, as for an unreadable file.
    }
    return copyOut(upToNul(def), buffer, size);
}

int writeString(QStringView section, QStringView key, QStringView value, const QByteArray& path) {
    // Out of memory the write fails like any other: the file is replaced last, if at all, and
    // the temporary goes with the exception.
    try {
        return store(section, key, value, path);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace profile
