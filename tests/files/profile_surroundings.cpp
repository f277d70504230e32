// The settings file among other users, links, mounts and extended attributes: a write must
// neither lose a setting nor hand one to someone it was not meant for. Most of these need root,
// to act as other users (through setpriv) or to mount; they skip without it.

#include "platform/linux/ProfileFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// Other users and a group they share; no accounts are needed for them.
constexpr uid_t kOwner = 4101;
constexpr uid_t kMember = 4102;
constexpr uid_t kStranger = 4103;
constexpr gid_t kShared = 4200;

const QByteArray kText = "; shared settings\n[Options]\nAlwaysOnTop=0\n"_ba;

bool chownPath(const QString& path, uid_t uid, gid_t gid) {
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

bool chmodPath(const QString& path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

// Every extended attribute of path, by name; nothing when they cannot be listed.
std::optional<QMap<QByteArray, QByteArray>> attributesOf(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    QByteArray names(64 * 1024, '\0');
    const ssize_t size = ::llistxattr(file.constData(), names.data(), names.size());
    if (size < 0) return std::nullopt;
    QMap<QByteArray, QByteArray> attributes;
    for (const QByteArray& name : names.first(size).split('\0')) {
        if (name.isEmpty()) continue;
        QByteArray value(64 * 1024, '\0');
        const ssize_t n =
            ::lgetxattr(file.constData(), name.constData(), value.data(), value.size());
        if (n < 0) return std::nullopt;
        attributes.insert(name, value.first(n));
    }
    return attributes;
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value) {
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(),
                       static_cast<size_t>(value.size()), 0) == 0;
}

// A POSIX access ACL as the kernel stores it: version 2, then (tag, permissions, id) entries
// in the order of their tags.
QByteArray accessAcl(uid_t extraUser) {
    QByteArray acl;
    const auto put = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    const quint32 none = 0xffffffff;
    const quint32 entries[][3] = {
        {0x01, 6, none},       // owner: rw
        {0x02, 6, extraUser},  // one more user: rw
        {0x04, 4, none},       // owning group: r
        {0x10, 6, none},       // mask: rw
        {0x20, 0, none},       // others: none
    };
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return acl;
}

}  // namespace

class TestProfileSurroundings : public QObject {
    Q_OBJECT

private slots:
    // Other users must be able to reach what is inside.
    void init() { QVERIFY(dir_.renew(0755)); }
    void cleanup() {
        cleanupMounts();
        dir_.clear();
    }

    void sharedGroupKept_data();
    void sharedGroupKept();
    void linksFollowedAsTheKernelWould_data();
    void linksFollowedAsTheKernelWould();
    void bindMountedFileSaved();
    void bindMountedFileFullDisk();
    void readOnlyDirectoryRewrittenInPlace();
    void extendedAttributesKept();

private:
    QString base() const { return dir_.path(); }
    // A mount namespace of our own, so no mount made here is seen outside; false without root.
    bool privateMounts();
    // Binds file over the existing target, undone when the test ends.
    bool bind(const QString& file, const QString& target);
    // Mounts a tmpfs of size bytes on the existing directory, undone when the test ends.
    bool mountTmpfs(const QString& where, qsizetype size);
    void cleanupMounts();
    // The profile tool run as user: the value read or the write's result, "<failed>" when it
    // did not run.
    QString tool(const User& user, const QStringList& arguments) const {
        return QString::fromLocal8Bit(
            runAs(user, QStringLiteral(VORNELL_PROFILE_TOOL), arguments).value_or("<failed>"));
    }

    TempDir dir_;
    QList<QByteArray> mounts_;  // innermost last
    std::optional<bool> private_;
};

bool TestProfileSurroundings::privateMounts() {
    if (!private_) {
        private_ = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return *private_;
}

bool TestProfileSurroundings::bind(const QString& file, const QString& target) {
    const QByteArray where = QFile::encodeName(target);
    if (::mount(QFile::encodeName(file).constData(), where.constData(), nullptr, MS_BIND,
                nullptr) != 0) {
        return false;
    }
    mounts_.append(where);
    return true;
}

bool TestProfileSurroundings::mountTmpfs(const QString& where, qsizetype size) {
    const QByteArray at = QFile::encodeName(where);
    const QByteArray options = "size=" + QByteArray::number(size);
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, options.constData()) != 0) return false;
    mounts_.append(at);
    return true;
}

void TestProfileSurroundings::cleanupMounts() {
    while (!mounts_.isEmpty()) ::umount2(mounts_.takeLast().constData(), MNT_DETACH);
}

void TestProfileSurroundings::sharedGroupKept_data() {
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QList<uint>>("groups");
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<uint>("newOwner");  // only root can give the file back to its owner
    QTest::addColumn<uint>("newGroup");
    QTest::addColumn<int>("newMode");

    QTest::newRow("root") << 0u << 0u << QList<uint>{} << 0775 << 0660 << uint(kOwner)
                          << uint(kShared) << 0660;
    QTest::newRow("the owner") << uint(kOwner) << uint(kOwner) << QList<uint>{kShared} << 0775
                               << 0660 << uint(kOwner) << uint(kShared) << 0660;
    QTest::newRow("another member of the group")
        << uint(kMember) << uint(kMember) << QList<uint>{kShared} << 0775 << 0660 << uint(kMember)
        << uint(kShared) << 0660;
    // Outside the group the group cannot be given back, and the writer's own group must not get
    // the rights that were the shared group's.
    QTest::newRow("a stranger, through the others' bits")
        << uint(kStranger) << uint(kStranger) << QList<uint>{} << 0777 << 0666 << uint(kStranger)
        << uint(kStranger) << 0606;
}

void TestProfileSurroundings::sharedGroupKept() {
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(QList<uint>, groups);
    QFETCH(int, dirMode);
    QFETCH(int, fileMode);
    QFETCH(uint, newOwner);
    QFETCH(uint, newGroup);
    QFETCH(int, newMode);
    if (::geteuid() != 0) QSKIP("acting as other users needs root");

    // A directory the group shares, not set-group-ID: new files there get the writer's group.
    const QString shared = base() + u"/shared"_s;
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(chownPath(shared, 0, kShared));
    QVERIFY(chmodPath(shared, dirMode));
    const QString path = shared + u"/vornell.ini"_s;
    QVERIFY(putBytes(path, kText));
    QVERIFY(chownPath(path, kOwner, kShared));
    QVERIFY(chmodPath(path, fileMode));

    const User writer{uid, gid, QList<gid_t>(groups.begin(), groups.end())};
    QCOMPARE(tool(writer, {u"write"_s, u"Options"_s, u"AlwaysOnTop"_s, u"1"_s, path}), u"1"_s);
    QCOMPARE(ownershipOf(path), (Ownership{newOwner, newGroup, mode_t(newMode)}));

    // The owner, in the group, is not locked out of the file.
    const User owner{kOwner, kOwner, {kShared}};
    QCOMPARE(tool(owner, {u"read"_s, u"Options"_s, u"AlwaysOnTop"_s, path}), u"1"_s);
    QCOMPARE(tool(owner, {u"write"_s, u"Options"_s, u"AlwaysOnTop"_s, u"2"_s, path}), u"1"_s);
    QCOMPARE(readBack(u"Options"_s, u"AlwaysOnTop"_s, path), u"2"_s);
    QCOMPARE(strays(shared, u"vornell.ini"_s), QStringList());
}

void TestProfileSurroundings::linksFollowedAsTheKernelWould_data() {
    QTest::addColumn<int>("dirMode");  // of the directory holding the link
    QTest::addColumn<uint>("dirOwner");
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<bool>("behindOwnLink");  // reached through a link of the caller's first
    QTest::addColumn<bool>("followed");

    // The kernel follows a link in a sticky world-writable directory only for the link's owner
    // or when the directory's owner made it; elsewhere any link is followed.
    QTest::newRow("planted in a sticky world-writable directory")
        << 01777 << 0u << uint(kStranger) << false << false;
    QTest::newRow("planted, reached through our own link")
        << 01777 << 0u << uint(kStranger) << true << false;
    QTest::newRow("our own, in a sticky world-writable directory")
        << 01777 << 0u << 0u << false << true;
    QTest::newRow("the directory owner's")
        << 01777 << uint(kOwner) << uint(kOwner) << false << true;
    QTest::newRow("another user's, directory not sticky")
        << 0777 << 0u << uint(kStranger) << false << true;
    QTest::newRow("another user's, sticky directory not writable by all")
        << 01775 << 0u << uint(kStranger) << false << true;
}

void TestProfileSurroundings::linksFollowedAsTheKernelWould() {
    QFETCH(int, dirMode);
    QFETCH(uint, dirOwner);
    QFETCH(uint, linkOwner);
    QFETCH(bool, behindOwnLink);
    QFETCH(bool, followed);
    if (::geteuid() != 0) QSKIP("links owned by other users need root");

    // Root's private file, and a link to it in a directory others may share.
    const QString privateDir = base() + u"/private"_s;
    QVERIFY(QDir().mkdir(privateDir));
    QVERIFY(chmodPath(privateDir, 0700));
    const QString secret = privateDir + u"/secret.ini"_s;
    QVERIFY(putBytes(secret, kText));
    QVERIFY(chmodPath(secret, 0600));
    const QString shared = base() + u"/shared"_s;
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(chownPath(shared, dirOwner, dirOwner));
    QVERIFY(chmodPath(shared, dirMode));
    const QString link = shared + u"/vornell.ini"_s;
    QVERIFY(QFile::link(secret, link));
    QVERIFY(chownPath(link, linkOwner, linkOwner));
    QString path = link;
    if (behindOwnLink) {
        path = base() + u"/vornell.ini"_s;
        QVERIFY(QFile::link(u"shared/vornell.ini"_s, path));
    }

    QCOMPARE(profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path)),
             followed ? 1 : 0);
    QCOMPARE(readBack(u"Options"_s, u"AlwaysOnTop"_s, secret), followed ? u"1"_s : u"0"_s);
    QCOMPARE(ownershipOf(secret), (Ownership{0, 0, 0600}));
    // The links stay links, pointing where they did.
    QCOMPARE(QFile::symLinkTarget(link), secret);
    QCOMPARE(ownershipOf(link).uid, linkOwner);
    if (behindOwnLink) QCOMPARE(QFile::symLinkTarget(path), link);
    QCOMPARE(strays(shared, u"vornell.ini"_s), QStringList());
    QCOMPARE(strays(privateDir, u"secret.ini"_s), QStringList());
}

void TestProfileSurroundings::bindMountedFileSaved() {
    if (!privateMounts()) QSKIP("bind mounts need root and a mount namespace of our own");
    // The host's file, bound over the file the program sees, as containers have it.
    const QString host = base() + u"/host"_s;
    const QString app = base() + u"/app"_s;
    QVERIFY(QDir().mkdir(host) && QDir().mkdir(app));
    const QString source = host + u"/settings.ini"_s;
    const QString path = app + u"/vornell.ini"_s;
    QVERIFY(putBytes(source, kText));
    QVERIFY(putBytes(path, ""));
    QVERIFY(bind(source, path));

    QCOMPARE(profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path)), 1);
    QCOMPARE(profile::writeString(u"View", u"ShowOnTop", u"1", QFile::encodeName(path)), 1);
    const QByteArray expected = kText + "[View]\nShowOnTop=1\n";
    QCOMPARE(fileBytes(source), QByteArray(expected).replace("AlwaysOnTop=0", "AlwaysOnTop=1"));
    QCOMPARE(fileBytes(path), fileBytes(source));
    QCOMPARE(strays(app, u"vornell.ini"_s), QStringList());
    QCOMPARE(strays(host, u"settings.ini"_s), QStringList());
}

void TestProfileSurroundings::bindMountedFileFullDisk() {
    if (!privateMounts()) QSKIP("bind mounts need root and a mount namespace of our own");
    const QString host = base() + u"/host"_s;
    const QString app = base() + u"/app"_s;
    QVERIFY(QDir().mkdir(host) && QDir().mkdir(app));
    QVERIFY(mountTmpfs(host, 256 * 1024));
    const QString source = host + u"/settings.ini"_s;
    const QString path = app + u"/vornell.ini"_s;
    QVERIFY(putBytes(source, kText));
    QVERIFY(putBytes(path, ""));
    QVERIFY(bind(source, path));

    // The host's disk full but for a few pages: a value that grows the file by more than that
    // must leave the old text, not part of the new one.
    const QByteArray filler = QFile::encodeName(host + u"/filler"_s);
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    QCOMPARE(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - 12 * 1024), 0);
    ::close(fd);
    const QString big(40000, QChar(u'b'));
    QCOMPARE(profile::writeString(u"Alarms", u"Alarm1Message", big, QFile::encodeName(path)), 0);
    QCOMPARE(fileBytes(source), kText);

    // With the room back, the same write goes through: it was the disk that refused.
    QCOMPARE(::unlink(filler.constData()), 0);
    QCOMPARE(profile::writeString(u"Alarms", u"Alarm1Message", big, QFile::encodeName(path)), 1);
    QCOMPARE(readBack(u"Alarms"_s, u"Alarm1Message"_s, source, 50000), big);
    QVERIFY(fileBytes(source).startsWith(kText));
    QCOMPARE(strays(app, u"vornell.ini"_s), QStringList());
}

void TestProfileSurroundings::readOnlyDirectoryRewrittenInPlace() {
    // The file may be written, its directory not: the file is rewritten where it is. As root,
    // whom the bits do not stop, the owner does it.
    const QString locked = base() + u"/locked"_s;
    QVERIFY(QDir().mkdir(locked));
    const QString path = locked + u"/vornell.ini"_s;
    QVERIFY(putBytes(path, kText));
    const bool root = ::geteuid() == 0;
    if (root) QVERIFY(chownPath(locked, kOwner, kOwner) && chownPath(path, kOwner, kOwner));
    QVERIFY(chmodPath(locked, 0555));
    const auto write = [&](const QString& file) {
        if (!root)
            return QString::number(
                profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(file)));
        return tool({kOwner, kOwner, {}},
                    {u"write"_s, u"Options"_s, u"AlwaysOnTop"_s, u"1"_s, file});
    };
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    QCOMPARE(write(path), u"1"_s);
    QCOMPARE(fileBytes(path), QByteArray(kText).replace("AlwaysOnTop=0", "AlwaysOnTop=1"));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(ownershipOf(path), (Ownership{before.st_uid, before.st_gid, before.st_mode & 07777}));
    // A file that is not there cannot be created.
    QCOMPARE(write(locked + u"/new.ini"_s), u"0"_s);
    QCOMPARE(strays(locked, u"vornell.ini"_s), QStringList());
    QVERIFY(chmodPath(locked, 0755));
}

void TestProfileSurroundings::extendedAttributesKept() {
    const QString path = base() + u"/vornell.ini"_s;
    QVERIFY(putBytes(path, kText));
    QVERIFY(chmodPath(path, 0640));
    if (!setAttribute(path, "user.origin", "hand-edited")) {
        QSKIP(qPrintable(u"no user extended attributes here (%1)"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)))));
    }
    QVERIFY(setAttribute(path, "user.empty", ""));
    QVERIFY(setAttribute(path, "user.large", QByteArray(3000, 'a')));
    // An ACL is an attribute too: it lets one more user in, and must not be lost.
    QVERIFY(setAttribute(path, "system.posix_acl_access", accessAcl(kStranger)));
    if (::geteuid() == 0) QVERIFY(setAttribute(path, "trusted.backup", "1"));
    const std::optional<QMap<QByteArray, QByteArray>> before = attributesOf(path);
    QVERIFY(before.has_value());
    QVERIFY(before->contains("system.posix_acl_access"));
    const Ownership ownership = ownershipOf(path);

    QCOMPARE(profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path)), 1);
    QCOMPARE(readBack(u"Options"_s, u"AlwaysOnTop"_s, path), u"1"_s);
    const std::optional<QMap<QByteArray, QByteArray>> after = attributesOf(path);
    QVERIFY(after.has_value());
    QCOMPARE(after->keys().join(' '), before->keys().join(' '));
    QCOMPARE(*after, *before);
    QCOMPARE(ownershipOf(path), ownership);
    QCOMPARE(strays(base(), u"vornell.ini"_s), QStringList());

    // The user the ACL lets in is outside the file's group, so the group cannot be kept; the
    // ACL could then only be dropped (shutting that user out) or given to the writer's group:
    // the write fails instead, and the file stays as it was.
    if (::geteuid() != 0) return;
    const QString open = base() + u"/open"_s;
    QVERIFY(QDir().mkdir(open));
    QVERIFY(chmodPath(open, 0777));
    const QString shared = open + u"/vornell.ini"_s;
    QVERIFY(putBytes(shared, kText));
    QVERIFY(chownPath(shared, kOwner, kShared));
    QVERIFY(chmodPath(shared, 0640));
    QVERIFY(setAttribute(shared, "system.posix_acl_access", accessAcl(kStranger)));
    const std::optional<QMap<QByteArray, QByteArray>> acl = attributesOf(shared);
    const User stranger{kStranger, kStranger, {}};
    QCOMPARE(tool(stranger, {u"write"_s, u"Options"_s, u"AlwaysOnTop"_s, u"1"_s, shared}), u"0"_s);
    QCOMPARE(fileBytes(shared), kText);
    QCOMPARE(attributesOf(shared), acl);
    QCOMPARE(ownershipOf(shared), (Ownership{kOwner, kShared, 0660}));
    QCOMPARE(strays(open, u"vornell.ini"_s), QStringList());
}

QTEST_GUILESS_MAIN(TestProfileSurroundings)
#include "profile_surroundings.moc"
