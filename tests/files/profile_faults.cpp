// The file system misbehaving under the settings file: a full disk, the file turned into a
// directory, the file or its whole directory deleted. A failed write returns 0 and leaves the
// old file exactly as it was; a read that cannot find a file returns the default.

#include "Check.h"
#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QString readBack(const QString& section, const QString& key, const QString& path) {
    QChar buffer[256];
    const int n = profile::readString(section, key, u"<def>", buffer, 256, path);
    return QString(buffer, n);
}

// Fills the file system under dir to the last byte; returns the filler's descriptor.
int fillDisk(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CHECK(fd >= 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
    }
    CHECK(errno == ENOSPC);
    while (::write(fd, block.constData(), 1) > 0) {
    }
    return fd;
}

void fullDisk(const QString& base, int& handled) {
    if (::geteuid() != 0) {
        std::printf("full disk: skipped (mounting a small tmpfs needs root)\n");
        return;
    }
    const QString mount = base + QStringLiteral("/small");
    CHECK(QDir().mkdir(mount));
    const QByteArray where = QFile::encodeName(mount);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0) {
        std::printf("full disk: skipped (cannot mount a tmpfs: %s)\n", std::strerror(errno));
        return;
    }
    const QString path = mount + QStringLiteral("/vornell.ini");
    // Big enough that a partial write is possible once a little room is freed.
    const QString big(40000, QChar(u'b'));
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"1000", path), 1);
    CHECK_EQ(profile::writeString(u"Alarms", u"Alarm1Message", big, path), 1);
    const QByteArray before = check::fileBytes(path);

    const int filler = fillDisk(mount);
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 0);
    CHECK_EQ(check::fileBytes(path), before);
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("1000"));

    // Room for a few pages only: the temporary is cut short, then removed.
    CHECK(::ftruncate(filler, ::lseek(filler, 0, SEEK_END) - 12 * 1024) == 0);
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 0);
    CHECK_EQ(check::fileBytes(path), before);
    QStringList strays = check::strays(mount, QStringLiteral("vornell.ini"));
    strays.removeAll(QStringLiteral("filler"));
    CHECK_EQ(strays, QStringList());

    // With the room back, the same write goes through: it was the disk that refused.
    ::close(filler);
    CHECK(::unlink(QFile::encodeName(mount + QStringLiteral("/filler")).constData()) == 0);
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 1);
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("500"));
    CHECK(::umount2(where.constData(), MNT_DETACH) == 0);
    std::printf("full disk: write refused twice (no room, room for part), file unchanged\n");
    ++handled;
}

void fileBecomesDirectory(const QString& base, int& handled) {
    const QString path = base + QStringLiteral("/vornell.ini");
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"1000", path), 1);
    CHECK(QFile::remove(path));
    CHECK(QDir().mkdir(path));
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 0);
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("<def>"));
    CHECK(QFileInfo(path).isDir());
    CHECK(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    CHECK_EQ(check::strays(base, QStringLiteral("vornell.ini")), QStringList());
    CHECK(QDir(path).removeRecursively());
    std::printf("file replaced by a directory: write refused, read gives the default\n");
    ++handled;
}

void fileDeletedBetweenWrites(const QString& base, int& handled) {
    const QString path = base + QStringLiteral("/vornell.ini");
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"1000", path), 1);
    CHECK(QFile::remove(path));
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("<def>"));
    CHECK_EQ(profile::writeString(u"Window", u"X", u"10", path), 1);
    CHECK_EQ(check::fileBytes(path), QByteArray("[Window]\nX=10\n"));
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("<def>"));
    CHECK(QFile::remove(path));
    std::printf("file deleted between writes: the next write recreates it\n");
    ++handled;
}

void directoryDeleted(const QString& base, int& handled) {
    const QString sub = base + QStringLiteral("/gone");
    CHECK(QDir().mkdir(sub));
    const QString path = sub + QStringLiteral("/vornell.ini");
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"1000", path), 1);
    CHECK(QDir(sub).removeRecursively());
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 0);
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("<def>"));
    CHECK(!QFileInfo::exists(sub));

    // A "directory" that is a file.
    CHECK(check::putBytes(sub, "not a directory"));
    CHECK_EQ(profile::writeString(u"Gauges", u"Interval", u"500", path), 0);
    CHECK_EQ(readBack(u"Gauges"_s, u"Interval"_s, path), QStringLiteral("<def>"));
    CHECK_EQ(check::fileBytes(sub), QByteArray("not a directory"));
    CHECK(QFile::remove(sub));
    std::printf("directory deleted: write refused, read gives the default\n");
    ++handled;
}

}  // namespace

int main() {
    QTemporaryDir dir;
    CHECK(dir.isValid());
    int handled = 0;
    fileBecomesDirectory(dir.path(), handled);
    fileDeletedBetweenWrites(dir.path(), handled);
    directoryDeleted(dir.path(), handled);
    fullDisk(dir.path(), handled);
    std::printf("faults handled: %d\n", handled);
    return 0;
}
