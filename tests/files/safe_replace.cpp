// The safe replace on its own, with plain bytes: what it answers, and what it leaves on disk, for
// the ways a write goes (a new file, a replace, the same bytes, an edit that declines), the file's
// mode and owner, another writer's lock, a directory that only lets the file be rewritten in
// place, links, and the temporaries a killed writer leaves behind. The settings file's own
// tests go through it with the initialisation-file text.

#include "platform/linux/SafeReplace.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace files;
using safereplace::Result;

namespace safereplace {

// For Qt Test's messages.
char* toString(Result result) {
    switch (result) {
        case Result::Written:
            return qstrdup("Written");
        case Result::Unchanged:
            return qstrdup("Unchanged");
        case Result::Declined:
            return qstrdup("Declined");
        case Result::Busy:
            return qstrdup("Busy");
        case Result::Refused:
            return qstrdup("Refused");
        case Result::Failed:
            return qstrdup("Failed");
    }
    return qstrdup("<unknown>");
}

}  // namespace safereplace

namespace {

// A group of the other user's; no group is needed.
constexpr gid_t kOtherGroup = 4200;

// Runs write as kOtherUser, real and effective ids both, so that a directory's mode stops it as it
// stops anyone but root; as root again afterwards. Run by someone else, it runs as they are.
// Nothing when the ids cannot be switched.
std::optional<Result> asOther(const std::function<Result()>& write) {
    if (::geteuid() != 0) return write();
    const auto back = qScopeGuard([] {
        [[maybe_unused]] const int user = ::setresuid(0, 0, 0);
        [[maybe_unused]] const int group = ::setresgid(0, 0, 0);
    });
    if (::setresgid(kOtherUser, kOtherUser, 0) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, 0) != 0) {
        return std::nullopt;
    }
    return write();
}

// A write lock on the file, taken as another writer takes it: on an open file description of
// its own, so it holds off writes from this process too. Let go when the holder goes.
struct HeldLock {
    explicit HeldLock(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    }
    ~HeldLock() {
        if (fd >= 0) ::close(fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    int fd;
    bool held = false;
};

}  // namespace

class TestSafeReplace : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.renew(0755)); }
    void cleanup() { dir_.clear(); }

    void writes_data();
    void writes();
    void editSeesTheOldContent();
    void modeAndOwnerKept_data();
    void modeAndOwnerKept();
    void lockHeldPastTheBound();
    void readOnlyDirectoryRewrittenInPlace_data();
    void readOnlyDirectoryRewrittenInPlace();
    void links_data();
    void links();
    void notAPlainFile_data();
    void notAPlainFile();
    void staleTemporariesRemoved();
    void staleSweepOncePerWrite();

private:
    QString path(const QString& name = u"file"_s) const { return dir_.filePath(name); }
    QByteArray native(const QString& name = u"file"_s) const { return dir_.nativePath(name); }

    TempDir dir_;
};

void TestSafeReplace::writes_data() {
    QTest::addColumn<std::optional<QByteArray>>("before");  // nothing: no file yet
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Result>("result");

    using Old = std::optional<QByteArray>;
    QTest::newRow("new file") << Old() << "fresh\n"_ba << Result::Written;
    QTest::newRow("new, empty file") << Old() << ""_ba << Result::Written;
    QTest::newRow("longer") << Old("abc"_ba) << "abcdef\0g"_ba << Result::Written;
    QTest::newRow("shorter") << Old("abcdef"_ba) << "x"_ba << Result::Written;
    QTest::newRow("emptied") << Old("abc"_ba) << ""_ba << Result::Written;
    QTest::newRow("the same bytes") << Old("same\r\n"_ba) << "same\r\n"_ba << Result::Unchanged;
}

void TestSafeReplace::writes() {
    QFETCH(std::optional<QByteArray>, before);
    QFETCH(QByteArray, content);
    QFETCH(Result, result);

    if (before) QVERIFY(putBytes(path(), *before));
    const ino_t oldInode = inodeOf(path());
    QCOMPARE(safereplace::replace(native(), content), result);
    QCOMPARE(fileBytes(path()), content);
    QCOMPARE(strays(dir_.path(), u"file"_s), QStringList());
    // A change arrives as a new file renamed over the old one; the same bytes leave it alone.
    if (result == Result::Unchanged) {
        QCOMPARE(inodeOf(path()), oldInode);
    } else {
        QVERIFY(inodeOf(path()) != oldInode);
    }
}

void TestSafeReplace::editSeesTheOldContent() {
    QList<QByteArray> seen;
    const auto append = [&seen](QByteArrayView old) {
        seen.append(old.toByteArray());
        return std::optional<QByteArray>(old.toByteArray() + "+");
    };
    QCOMPARE(safereplace::edit(native(), append), Result::Written);
    QCOMPARE(safereplace::edit(native(), append), Result::Written);
    QCOMPARE(seen, (QList<QByteArray>{""_ba, "+"_ba}));
    QCOMPARE(fileBytes(path()), "++"_ba);

    // Declined: the same file, untouched; where there is none, none is made.
    const ino_t inode = inodeOf(path());
    const auto decline = [](QByteArrayView) { return std::optional<QByteArray>(); };
    QCOMPARE(safereplace::edit(native(), decline), Result::Declined);
    QCOMPARE(inodeOf(path()), inode);
    QCOMPARE(safereplace::edit(native(u"missing"_s), decline), Result::Declined);
    QVERIFY(!QFile::exists(path(u"missing"_s)));
    // Thrown out of: the exception passes on, leaving the file as it was and nothing beside it.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        safereplace::edit(native(), [](QByteArrayView) -> std::optional<QByteArray> {
            throw std::runtime_error("out of room");
        }));
    QCOMPARE(fileBytes(path()), "++"_ba);
    QCOMPARE(strays(dir_.path(), u"file"_s), QStringList());
}

void TestSafeReplace::modeAndOwnerKept_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");  // owned by someone else, which only root can keep

    QTest::newRow("0600") << 0600 << false;
    QTest::newRow("0640") << 0640 << false;
    QTest::newRow("0664") << 0664 << false;
    QTest::newRow("0602") << 0602 << false;
    QTest::newRow("another user's, 0640") << 0640 << true;
}

void TestSafeReplace::modeAndOwnerKept() {
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    if (otherOwner && ::geteuid() != 0) QSKIP("giving a file to another user needs root");

    QVERIFY(putBytes(path(), "old"));
    QCOMPARE(::chmod(native().constData(), static_cast<mode_t>(mode)), 0);
    if (otherOwner) QCOMPARE(::chown(native().constData(), kOtherUser, kOtherGroup), 0);
    const Ownership before = ownershipOf(path());
    const ino_t inode = inodeOf(path());
    QCOMPARE(safereplace::replace(native(), "new"), Result::Written);
    QVERIFY(inodeOf(path()) != inode);
    QCOMPARE(ownershipOf(path()), before);
    QCOMPARE(fileBytes(path()), "new"_ba);

    // A new file gets what the umask leaves of 0666, and its writer's ids.
    const mode_t umask = ::umask(027);
    const Result created = safereplace::replace(native(u"new"_s), "x");
    ::umask(umask);
    QCOMPARE(created, Result::Written);
    QCOMPARE(ownershipOf(path(u"new"_s)), (Ownership{::geteuid(), ::getegid(), 0640}));
}

void TestSafeReplace::lockHeldPastTheBound() {
    QVERIFY(putBytes(path(), "old"));
    {
        const HeldLock other(path());
        QVERIFY(other.held);
        // The write waits a short while for the lock, then gives up and leaves the file alone.
        QCOMPARE(safereplace::replace(native(), "new"), Result::Busy);
        QCOMPARE(fileBytes(path()), "old"_ba);
        QCOMPARE(strays(dir_.path(), u"file"_s), QStringList());
    }
    QCOMPARE(safereplace::replace(native(), "new"), Result::Written);
    QCOMPARE(fileBytes(path()), "new"_ba);
}

void TestSafeReplace::readOnlyDirectoryRewrittenInPlace_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("padded");  // given a padding, which a shorter content is written with

    QTest::newRow("longer") << "short\n"_ba
                            << "a good deal longer\n"_ba << true;
    QTest::newRow("as long") << "same size\n"_ba
                             << "SAME SIZE\n"_ba << true;
    QTest::newRow("shorter, padded") << "a good deal longer\n"_ba
                                     << "short\n"_ba << true;
    QTest::newRow("shorter, no padding") << "a good deal longer\n"_ba
                                         << "short\n"_ba << false;
    QTest::newRow("emptied") << "something\n"_ba
                             << ""_ba << true;
}

void TestSafeReplace::readOnlyDirectoryRewrittenInPlace() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, content);
    QFETCH(bool, padded);

    // The file may be written, its directory not; as root, whom the bits do not stop, its owner
    // writes.
    const QString locked = path(u"locked"_s);
    QVERIFY(QDir().mkdir(locked));
    const QString file = locked + u"/file"_s;
    QVERIFY(putBytes(file, before));
    const QByteArray native = QFile::encodeName(file);
    if (::geteuid() == 0) QCOMPARE(::chown(native.constData(), kOtherUser, kOtherUser), 0);
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    const Ownership owner = ownershipOf(file);
    const ino_t inode = inodeOf(file);

    QList<qsizetype> padTo;
    const safereplace::Padding padding = [&padTo](QByteArrayView text, qsizetype size) {
        padTo.append(size);
        return std::optional<QByteArray>(text.toByteArray() + QByteArray(size - text.size(), '\n'));
    };
    const safereplace::Padding given = padded ? padding : safereplace::Padding();
    QCOMPARE(asOther([&] { return safereplace::replace(native, content, given); }),
             std::optional(Result::Written));
    QCOMPARE(fileBytes(file), content);
    QCOMPARE(inodeOf(file), inode);
    QCOMPARE(ownershipOf(file), owner);
    // Asked for exactly the old size, and only when the content shrinks.
    const bool shrinks = content.size() < before.size();
    QCOMPARE(padTo, padded && shrinks ? QList<qsizetype>{before.size()} : QList<qsizetype>{});

    // A new file cannot go there at all.
    const QByteArray absent = QFile::encodeName(locked + u"/new"_s);
    QCOMPARE(asOther([&] { return safereplace::replace(absent, "x"); }),
             std::optional(Result::Refused));
    QCOMPARE(strays(locked, u"file"_s), QStringList());
}

void TestSafeReplace::links_data() {
    QTest::addColumn<QString>("link");    // the path written, a link
    QTest::addColumn<QString>("target");  // what it leads to, relative to the directory
    QTest::addColumn<bool>("followed");

    // A relative link is resolved against the link's own directory.
    QTest::newRow("to a file") << u"link"_s << u"real/file"_s << true;
    // A dangling link: the write creates its target.
    QTest::newRow("dangling") << u"link"_s << u"real/created"_s << true;
    QTest::newRow("a loop") << u"loop"_s << u"loop"_s << false;
    // As the kernel does in /tmp: someone else's link in a sticky directory all may write, which
    // could redirect our write anywhere.
    QTest::newRow("planted in a sticky world-writable directory")
        << u"sticky/link"_s << u"real/file"_s << false;
}

void TestSafeReplace::links() {
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, followed);

    QVERIFY(QDir().mkdir(path(u"real"_s)));
    QVERIFY(putBytes(path(u"real/file"_s), "old"));
    QString linkText = target;
    if (link.startsWith(u"sticky/")) {
        if (::geteuid() != 0) QSKIP("planting another user's link needs root");
        QVERIFY(QDir().mkdir(path(u"sticky"_s)));
        QCOMPARE(::chmod(native(u"sticky"_s).constData(), 01777), 0);
        linkText = u"../"_s + target;
    }
    QCOMPARE(::symlink(QFile::encodeName(linkText).constData(), native(link).constData()), 0);
    if (link.startsWith(u"sticky/"))
        QCOMPARE(::lchown(native(link).constData(), kOtherUser, kOtherUser), 0);

    QCOMPARE(safereplace::replace(native(link), "new"),
             followed ? Result::Written : Result::Refused);
    QVERIFY(QFileInfo(path(link)).isSymLink());
    if (followed) {
        QCOMPARE(fileBytes(path(target)), "new"_ba);
        QCOMPARE(strays(path(u"real"_s), QFileInfo(target).fileName()),
                 target.endsWith(u"created") ? QStringList{u"file"_s} : QStringList());
    } else {
        QCOMPARE(fileBytes(path(u"real/file"_s)), "old"_ba);
        QCOMPARE(strays(path(u"real"_s), u"file"_s), QStringList());
    }
}

void TestSafeReplace::notAPlainFile_data() {
    QTest::addColumn<QString>("kind");

    // Opening one for writing may do things of its own, or wait for a reader for good.
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("device, through our own link") << u"device"_s;
    QTest::newRow("directory") << u"directory"_s;
}

void TestSafeReplace::notAPlainFile() {
    QFETCH(QString, kind);

    const QByteArray at = native();
    if (kind == u"fifo") QCOMPARE(::mkfifo(at.constData(), 0600), 0);
    if (kind == u"device") QCOMPARE(::symlink("/dev/null", at.constData()), 0);
    if (kind == u"directory") QCOMPARE(::mkdir(at.constData(), 0700), 0);
    struct stat before {};
    QCOMPARE(::lstat(at.constData(), &before), 0);

    QCOMPARE(safereplace::replace(at, "new"), Result::Refused);
    struct stat after {};
    QCOMPARE(::lstat(at.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(strays(dir_.path(), u"file"_s), QStringList());
}

void TestSafeReplace::staleTemporariesRemoved() {
    QVERIFY(putBytes(path(), "old"));
    // What a writer killed between creating and renaming its temporary leaves behind: our marker,
    // a plain file of our own.
    const QStringList stale = {u".file.vornell-tmp.a1B2c3"_s, u".file.vornell-tmp.ZZZZZZ"_s};
    // Names of the same shape that are the user's or another tool's, or not a plain file of ours.
    QStringList foreign = {u".file.backup"_s,
                           u".file.orig12"_s,
                           u".file.a1B2c3"_s,
                           u".file.vornell-tmp.a1B2c"_s,
                           u".file.vornell-tmp.a1-2c3"_s,
                           u"file.vornell-tmp.a1B2c3"_s,
                           u".other.vornell-tmp.a1B2c3"_s};
    for (const QString& name : stale + foreign) QVERIFY(putBytes(path(name), "x"));
    const auto plant = [&](const QString& name, auto make) {
        QCOMPARE(make(native(name)), 0);
        foreign.append(name);
    };
    plant(u".file.vornell-tmp.dir123"_s,
          [](const QByteArray& at) { return ::mkdir(at.constData(), 0700); });
    plant(u".file.vornell-tmp.link12"_s, [&](const QByteArray& at) {
        return ::symlink(native(u".file.backup"_s).constData(), at.constData());
    });
    plant(u".file.vornell-tmp.hard12"_s, [&](const QByteArray& at) {
        return ::link(native(u".file.orig12"_s).constData(), at.constData());
    });
    if (::geteuid() == 0) {
        plant(u".file.vornell-tmp.other1"_s, [](const QByteArray& at) {
            const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const int owned = fd >= 0 ? ::fchown(fd, kOtherUser, kOtherUser) : -1;
            if (fd >= 0) ::close(fd);
            return owned;
        });
    }
    // A writer still at it (or stopped) holds the lock on its temporary.
    plant(u".file.vornell-tmp.busy12"_s,
          [&](const QByteArray& at) { return putBytes(QFile::decodeName(at), "x") ? 0 : -1; });
    const HeldLock writer(path(u".file.vornell-tmp.busy12"_s));
    QVERIFY(writer.held);

    QCOMPARE(safereplace::replace(native(), "new"), Result::Written);
    QStringList left = strays(dir_.path(), u"file"_s);
    left.sort();
    foreign.sort();
    QCOMPARE(left.join(u", "), foreign.join(u", "));
    QCOMPARE(fileBytes(path(u".file.backup"_s)), "x"_ba);
    QCOMPARE(fileBytes(path()), "new"_ba);
}

void TestSafeReplace::staleSweepOncePerWrite() {
    QVERIFY(putBytes(path(), "old"));
    const QString leftover = u".file.vornell-tmp.late12"_s;
    QList<QByteArray> seen;
    bool meddled = false;
    // The first reading is overwritten without the lock, which sends the write round again; a
    // leftover that turns up meanwhile waits for the next write's sweep.
    const auto change = [&](QByteArrayView old) {
        seen.append(old.toByteArray());
        if (seen.size() == 1) meddled = putBytes(path(leftover), "x") && putBytes(path(), "other");
        return std::optional<QByteArray>(old.toByteArray() + "+");
    };
    QCOMPARE(safereplace::edit(native(), change), Result::Written);
    QVERIFY(meddled);
    QCOMPARE(seen, (QList<QByteArray>{"old"_ba, "other"_ba}));
    QCOMPARE(fileBytes(path()), "other+"_ba);
    QCOMPARE(strays(dir_.path(), u"file"_s), QStringList{leftover});

    QCOMPARE(safereplace::replace(native(), "new"), Result::Written);
    QCOMPARE(strays(dir_.path(), u"file"_s), QStringList());
}

QTEST_GUILESS_MAIN(TestSafeReplace)
#include "safe_replace.moc"
