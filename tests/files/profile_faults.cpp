// The file system misbehaving under the settings file: a full disk, the file turned into a
// directory, the file or its whole directory deleted. A failed write returns 0 and leaves the
// old file exactly as it was; a read that cannot find a file returns the default.

#include "platform/linux/ProfileFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// Fills the file system under dir to the last byte; fd is the filler's descriptor.
void fillDisk(const QString& dir, int& fd) {
    fd = ::open(QFile::encodeName(dir + u"/filler"_s).constData(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    while (::write(fd, block.constData(), 1) > 0) {
    }
}

}  // namespace

class TestProfileFaults : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.renew()); }
    void cleanup() { dir_.clear(); }
    void cleanupTestCase() { qInfo("faults handled: %d", handled_); }

    void fileBecomesDirectory();
    void fileDeletedBetweenWrites();
    void directoryDeleted();
    void fullDisk();

private:
    QString base() const { return dir_.path(); }

    TempDir dir_;
    int handled_ = 0;
};

void TestProfileFaults::fileBecomesDirectory() {
    const QString path = base() + u"/vornell.ini"_s;
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"1000", QFile::encodeName(path)), 1);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 0);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"<def>"_s);
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(strays(base(), u"vornell.ini"_s), QStringList());
    QVERIFY(QDir(path).removeRecursively());
    qInfo("file replaced by a directory: write refused, read gives the default");
    ++handled_;
}

void TestProfileFaults::fileDeletedBetweenWrites() {
    const QString path = base() + u"/vornell.ini"_s;
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"1000", QFile::encodeName(path)), 1);
    QVERIFY(QFile::remove(path));
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"<def>"_s);
    QCOMPARE(profile::writeString(u"Window", u"X", u"10", QFile::encodeName(path)), 1);
    QCOMPARE(fileBytes(path), "[Window]\nX=10\n"_ba);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"<def>"_s);
    QVERIFY(QFile::remove(path));
    qInfo("file deleted between writes: the next write recreates it");
    ++handled_;
}

void TestProfileFaults::directoryDeleted() {
    const QString sub = base() + u"/gone"_s;
    QVERIFY(QDir().mkdir(sub));
    const QString path = sub + u"/vornell.ini"_s;
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"1000", QFile::encodeName(path)), 1);
    QVERIFY(QDir(sub).removeRecursively());
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 0);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"<def>"_s);
    QVERIFY(!QFileInfo::exists(sub));

    // A "directory" that is a file.
    QVERIFY(putBytes(sub, "not a directory"));
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 0);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"<def>"_s);
    QCOMPARE(fileBytes(sub), "not a directory"_ba);
    QVERIFY(QFile::remove(sub));
    qInfo("directory deleted: write refused, read gives the default");
    ++handled_;
}

void TestProfileFaults::fullDisk() {
    if (::geteuid() != 0) QSKIP("full disk: mounting a small tmpfs needs root");
    const QString mount = base() + u"/small"_s;
    QVERIFY(QDir().mkdir(mount));
    const QByteArray where = QFile::encodeName(mount);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0) {
        QSKIP(qPrintable(u"full disk: cannot mount a tmpfs (%1)"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)))));
    }
    bool mounted = true;
    int filler = -1;
    // A failed check must not leave the mount behind.
    const auto cleanup = qScopeGuard([&] {
        if (filler >= 0) ::close(filler);
        if (mounted) ::umount2(where.constData(), MNT_DETACH);
    });
    const QString path = mount + u"/vornell.ini"_s;
    // Big enough that a partial write is possible once a little room is freed.
    const QString big(40000, QChar(u'b'));
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"1000", QFile::encodeName(path)), 1);
    QCOMPARE(profile::writeString(u"Alarms", u"Alarm1Message", big, QFile::encodeName(path)), 1);
    const QByteArray before = fileBytes(path);

    fillDisk(mount, filler);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 0);
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"1000"_s);

    // Room for a few pages only: the temporary is cut short, then removed.
    QCOMPARE(::ftruncate(filler, ::lseek(filler, 0, SEEK_END) - 12 * 1024), 0);
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 0);
    QCOMPARE(fileBytes(path), before);
    QStringList left = strays(mount, u"vornell.ini"_s);
    left.removeAll(u"filler"_s);
    QCOMPARE(left, QStringList());

    // With the room back, the same write goes through: it was the disk that refused.
    ::close(filler);
    filler = -1;
    QCOMPARE(::unlink(QFile::encodeName(mount + u"/filler"_s).constData()), 0);
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"500", QFile::encodeName(path)), 1);
    QCOMPARE(readBack(u"Gauges"_s, u"Interval"_s, path), u"500"_s);
    QCOMPARE(::umount2(where.constData(), MNT_DETACH), 0);
    mounted = false;
    qInfo("full disk: write refused twice (no room, room for part), file unchanged");
    ++handled_;
}

QTEST_GUILESS_MAIN(TestProfileFaults)
#include "profile_faults.moc"
