// Where the settings file lives: the choice between the program's directory and the user's, on
// real directories; the program's directory from the kernel's link; the user's directory made
// by the first write.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/linux/LinuxSystem.h"
#include "platform/linux/SettingsHome.h"

namespace {

enum class Dir { Writable, ReadOnly, NotReadable, Missing };
enum class Beside {
    Nothing,
    File,
    ReadOnlyFile,
    DanglingLink,
    Directory,
    // Entries of another user's: read-only to the user, writable by them, a link.
    OthersFile,
    OthersWritableFile,
    OthersLink,
};

// A scratch directory, removed with all in it when it goes: QTemporaryDir cannot remove names
// that are not UTF-8. In /tmp, which an ordinary user can reach even when TMPDIR is root's.
class Scratch {
public:
    Scratch() : path_("/tmp/vornell-home-XXXXXX") {
        if (!::mkdtemp(path_.data()) || ::chmod(path_.constData(), 0755) != 0) path_.clear();
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path_.isEmpty()) std::filesystem::remove_all(path_.constData(), ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    const QByteArray& path() const { return path_; }

private:
    QByteArray path_;
};

// -1 when there is no such entry.
int modeOf(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool exists(const QByteArray& path) {
    return modeOf(path) != -1;
}

QByteArray fileBytes(const QByteArray& path) {
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return file.readAll();
}

QByteArray filled(QByteArray text, const QByteArray& root) {
    return text.replace("<root>", root);
}

// The home the password database gives the user, or nothing.
std::optional<QByteArray> passwdHome() {
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return std::nullopt;
    return QByteArray(pw->pw_dir);
}

// Root passes every permission check, so as root the choice is made in a child that acts as an
// ordinary user, as the user of a system-wide install makes it.
std::pair<uid_t, gid_t> actingUser() {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    if (const passwd* pw = ::getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

std::optional<settingshome::Place> chooseAsUser(const QByteArray& directory,
                                                const QByteArray& configHome) {
    if (::geteuid() != 0) return settingshome::choose(directory, configHome);
    const auto [uid, gid] = actingUser();
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        const settingshome::Place place = settingshome::choose(directory, configHome);
        const QByteArray answer = place.path + '\0' + place.configHome;
        const bool sent = ::write(fds[1], answer.constData(), static_cast<size_t>(answer.size())) ==
                          answer.size();
        ::_exit(sent ? 0 : 4);
    }
    ::close(fds[1]);
    QByteArray answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(chunk, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const qsizetype nul = answer.indexOf('\0');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || nul < 0) return std::nullopt;
    return settingshome::Place{answer.first(nul), answer.sliced(nul + 1)};
}

// A /proc of our own whose self/exe links to target; no link for a null target.
bool makeProc(const QByteArray& proc, const QByteArray& target) {
    if (::mkdir((proc + "/self").constData(), 0755) != 0) return false;
    return target.isNull() || ::symlink(target.constData(), (proc + "/self/exe").constData()) == 0;
}

// Puts XDG_CONFIG_HOME and HOME back as they were when it goes.
class Environment {
public:
    Environment() : xdg_(saved("XDG_CONFIG_HOME")), home_(saved("HOME")) {}
    ~Environment() {
        put("XDG_CONFIG_HOME", xdg_);
        put("HOME", home_);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // A null value unsets the variable.
    static void put(const char* name, const std::optional<QByteArray>& value) {
        if (value && !value->isNull())
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private:
    static std::optional<QByteArray> saved(const char* name) {
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qgetenv(name);
    }
    std::optional<QByteArray> xdg_;
    std::optional<QByteArray> home_;
};

}  // namespace

Q_DECLARE_METATYPE(Dir)
Q_DECLARE_METATYPE(Beside)

class SettingsHomeTest : public QObject {
    Q_OBJECT
private slots:
    void configHome_data();
    void configHome();
    void choice_data();
    void choice();
    void systemPrefixes_data();
    void systemPrefixes();
    void insideSystemPrefix_data();
    void insideSystemPrefix();
    void programDirectory_data();
    void programDirectory();
    void settingsPathFromEnvironment_data();
    void settingsPathFromEnvironment();
    void userDirectoryMadeByFirstWrite_data();
    void userDirectoryMadeByFirstWrite();
    void noOtherDirectoryMade();
    void decidedOnceForTheRun();
};

void SettingsHomeTest::configHome_data() {
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("XDG_CONFIG_HOME absolute")
        << QByteArray("/srv/conf") << QByteArray("/home/u") << QByteArray("/srv/conf");
    QTest::newRow("XDG_CONFIG_HOME relative")
        << QByteArray("conf") << QByteArray("/home/u") << QByteArray("/home/u/.config");
    QTest::newRow("XDG_CONFIG_HOME unset")
        << QByteArray() << QByteArray("/home/u") << QByteArray("/home/u/.config");
    QTest::newRow("XDG_CONFIG_HOME not UTF-8")
        << QByteArray("/srv/caf\xe9") << QByteArray("/home/u") << QByteArray("/srv/caf\xe9");
    QTest::newRow("HOME not UTF-8")
        << QByteArray() << QByteArray("/home/j\xf6rg") << QByteArray("/home/j\xf6rg/.config");
    QTest::newRow("HOME relative") << QByteArray() << QByteArray("home/u") << QByteArray();
    QTest::newRow("both relative") << QByteArray("conf") << QByteArray("home/u") << QByteArray();
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void SettingsHomeTest::configHome() {
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QTEST(settingshome::configHome(xdg, home), "expected");
}

void SettingsHomeTest::choice_data() {
    QTest::addColumn<QByteArray>("directory");  // <root> stands for a scratch directory
    QTest::addColumn<Dir>("state");
    QTest::addColumn<Beside>("beside");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("configHome");

    const QByteArray app = "<root>/app";
    const QByteArray inApp = "<root>/app/vornell.ini";
    const QByteArray home = "<root>/config";
    const QByteArray inHome = "<root>/config/vornell/vornell.ini";
    const QByteArray latin1 = "<root>/caf\xe9";
    const QByteArray inLatin1 = "<root>/caf\xe9/vornell.ini";
    const QByteArray none;

    // Any entry of the name beside the program is the file, whether it can be written or not.
    QTest::newRow("file beside, directory writable")
        << app << Dir::Writable << Beside::File << home << inApp << none;
    QTest::newRow("file beside, directory read-only")
        << app << Dir::ReadOnly << Beside::File << home << inApp << none;
    QTest::newRow("read-only file beside")
        << app << Dir::ReadOnly << Beside::ReadOnlyFile << home << inApp << none;
    QTest::newRow("dangling link beside")
        << app << Dir::ReadOnly << Beside::DanglingLink << home << inApp << none;
    QTest::newRow("directory in the file's place")
        << app << Dir::ReadOnly << Beside::Directory << home << inApp << none;
    // Another user's entry counts only when the user may write it: a file that root's run left
    // beside a shared install must not lock everyone else out of their settings.
    QTest::newRow("another user's file beside, directory read-only")
        << app << Dir::ReadOnly << Beside::OthersFile << home << inHome << home;
    QTest::newRow("another user's file beside, directory writable")
        << app << Dir::Writable << Beside::OthersFile << home << inHome << home;
    QTest::newRow("another user's file beside that the user may write")
        << app << Dir::ReadOnly << Beside::OthersWritableFile << home << inApp << none;
    QTest::newRow("another user's dangling link beside")
        << app << Dir::Writable << Beside::OthersLink << home << inHome << home;
    // Nothing there: beside the program only where a write can make the file.
    QTest::newRow("nothing beside, directory writable")
        << app << Dir::Writable << Beside::Nothing << home << inApp << none;
    QTest::newRow("nothing beside, directory read-only")
        << app << Dir::ReadOnly << Beside::Nothing << home << inHome << home;
    // The writer locks the directory by opening it, so it must be readable too.
    QTest::newRow("nothing beside, directory not readable")
        << app << Dir::NotReadable << Beside::Nothing << home << inHome << home;
    QTest::newRow("directory missing")
        << app << Dir::Missing << Beside::Nothing << home << inHome << home;
    QTest::newRow("name not UTF-8, writable")
        << latin1 << Dir::Writable << Beside::Nothing << home << inLatin1 << none;
    QTest::newRow("name not UTF-8, file beside")
        << latin1 << Dir::ReadOnly << Beside::File << home << inLatin1 << none;
    QTest::newRow("name not UTF-8, read-only")
        << latin1 << Dir::ReadOnly << Beside::Nothing << home << inHome << home;
    QTest::newRow("directory ends in a separator")
        << QByteArray("<root>/app/") << Dir::Writable << Beside::Nothing << home
        << QByteArray("<root>/app//vornell.ini") << none;
    // An unknown directory is never the root, nor the directory the program started in.
    QTest::newRow("directory unknown")
        << none << Dir::Missing << Beside::Nothing << home << inHome << home;
    QTest::newRow("directory relative")
        << QByteArray("app") << Dir::Writable << Beside::File << home << inHome << home;
    // No directory of the user's: the program's, whose writes then fail as designed.
    QTest::newRow("no config home, directory read-only")
        << app << Dir::ReadOnly << Beside::Nothing << none << inApp << none;
    QTest::newRow("relative config home, directory read-only")
        << app << Dir::ReadOnly << Beside::Nothing << QByteArray("config") << inApp << none;
    QTest::newRow("no config home, directory unknown")
        << none << Dir::Missing << Beside::Nothing << none << none << none;
}

void SettingsHomeTest::choice() {
    QFETCH(QByteArray, directory);
    QFETCH(Dir, state);
    QFETCH(Beside, beside);
    QFETCH(QByteArray, home);

    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    // A relative directory would be found from here.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFile::decodeName(root)));
    const QByteArray dir = filled(directory, root);
    const auto restore = qScopeGuard([&] {
        if (!dir.isEmpty()) ::chmod(dir.constData(), 0755);
        QDir::setCurrent(before);
    });

    if (state != Dir::Missing) {
        QCOMPARE(::mkdir(dir.constData(), 0755), 0);
        const QByteArray file = dir + "/vornell.ini";
        switch (beside) {
            case Beside::Nothing:
                break;
            case Beside::File:
            case Beside::ReadOnlyFile:
            case Beside::OthersFile:
            case Beside::OthersWritableFile: {
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                QVERIFY(fd >= 0);
                const bool written = ::write(fd, "[Options]\n", 10) == 10;
                ::close(fd);
                QVERIFY(written);
                const mode_t mode = beside == Beside::ReadOnlyFile         ? 0444
                                    : beside == Beside::OthersWritableFile ? 0666
                                                                           : 0644;
                QCOMPARE(::chmod(file.constData(), mode), 0);
                break;
            }
            case Beside::DanglingLink:
            case Beside::OthersLink:
                QCOMPARE(::symlink("gone.ini", file.constData()), 0);
                break;
            case Beside::Directory:
                QCOMPARE(::mkdir(file.constData(), 0755), 0);
                break;
        }
        const bool others = beside == Beside::OthersFile || beside == Beside::OthersWritableFile ||
                            beside == Beside::OthersLink;
        // As root the choice is made as another user, who must own what is theirs; without
        // root nothing can be made to belong to someone else.
        if (others && ::geteuid() != 0) QSKIP("needs root to make another user's file");
        if (!others && beside != Beside::Nothing && ::geteuid() == 0) {
            const auto [uid, gid] = actingUser();
            QCOMPARE(::lchown(file.constData(), uid, gid), 0);
        }
        const mode_t mode = state == Dir::Writable ? 0777 : state == Dir::ReadOnly ? 0555 : 0333;
        QCOMPARE(::chmod(dir.constData(), mode), 0);
    }

    const std::optional<settingshome::Place> place = chooseAsUser(dir, filled(home, root));
    QVERIFY2(place, "the choice could not be made as an ordinary user");
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, configHome);
    QCOMPARE(place->path, filled(path, root));
    QCOMPARE(place->configHome, filled(configHome, root));
    // Choosing makes nothing.
    QVERIFY(!exists(root + "/config"));
}

void SettingsHomeTest::systemPrefixes_data() {
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<bool>("system");
    QTest::newRow("the package's") << QByteArray("/usr/lib/vornell") << true;
    QTest::newRow("the administrator's") << QByteArray("/usr/local/lib/vornell") << true;
    QTest::newRow("an add-on package's") << QByteArray("/opt/vornell") << true;
    QTest::newRow("/usr itself") << QByteArray("/usr") << true;
    QTest::newRow("an unmerged /bin") << QByteArray("/bin") << true;
    QTest::newRow("a name that only begins like /usr") << QByteArray("/usrdata/vornell") << false;
    QTest::newRow("a name that only begins like /opt") << QByteArray("/optional") << false;
    QTest::newRow("/usr inside a home") << QByteArray("/home/u/usr/lib/vornell") << false;
    QTest::newRow("a portable copy") << QByteArray("/srv/tools/vornell") << false;
    QTest::newRow("the root") << QByteArray("/") << false;
}

void SettingsHomeTest::systemPrefixes() {
    QFETCH(QByteArray, directory);
    QTEST(settingshome::underPrefix(directory, settingshome::systemPrefixes()), "system");
}

void SettingsHomeTest::insideSystemPrefix_data() {
    QTest::addColumn<QByteArray>("prefix");  // <root> stands for a scratch directory
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QByteArray>("path");

    const QByteArray usr = "<root>/usr";
    const QByteArray installed = "<root>/usr/lib/vornell";
    const QByteArray inHome = "<root>/config/vornell/vornell.ini";
    // A directory the user (root, say) may write, with nothing beside the program: never
    // written to when it is an installed program's.
    QTest::newRow("installed") << usr << installed << false << inHome;
    QTest::newRow("the prefix itself") << usr << usr << false << inHome;
    QTest::newRow("prefix named with a separator at its end")
        << QByteArray("<root>/usr/") << installed << false << inHome;
    // A file already there is the user's choice, as before.
    QTest::newRow("installed, a file of the user's beside")
        << usr << installed << true << QByteArray("<root>/usr/lib/vornell/vornell.ini");
    QTest::newRow("beside a prefix, not in it")
        << usr << QByteArray("<root>/usrdata/vornell") << false
        << QByteArray("<root>/usrdata/vornell/vornell.ini");
    QTest::newRow("no prefix: a portable copy")
        << QByteArray() << installed << false << QByteArray("<root>/usr/lib/vornell/vornell.ini");
}

// The choice is made as whoever runs the test, who may write every directory made here, as
// root may write an installed program's.
void SettingsHomeTest::insideSystemPrefix() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, directory);
    QFETCH(bool, fileThere);
    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    const QByteArray dir = filled(directory, root);
    QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
    if (fileThere) {
        QFile file(QFile::decodeName(dir + "/vornell.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QList<QByteArray> prefixes =
        prefix.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{filled(prefix, root)};
    const settingshome::Place place = settingshome::choose(dir, root + "/config", prefixes);
    QFETCH(QByteArray, path);
    QCOMPARE(place.path, filled(path, root));
    QCOMPARE(place.configHome,
             place.path.startsWith(root + "/config") ? root + "/config" : QByteArray());
    QVERIFY(!exists(root + "/config"));
}

void SettingsHomeTest::programDirectory_data() {
    QTest::addColumn<QByteArray>("link");  // null: no link to read
    QTest::addColumn<QByteArray>("directory");
    QTest::newRow("installed") << QByteArray("/usr/lib/vornell/vornell")
                               << QByteArray("/usr/lib/vornell");
    QTest::newRow("name not UTF-8")
        << QByteArray("/home/u/caf\xe9/vornell") << QByteArray("/home/u/caf\xe9");
    QTest::newRow("name with a line break")
        << QByteArray("/opt/a\nb/vornell") << QByteArray("/opt/a\nb");
    QTest::newRow("at the root") << QByteArray("/vornell") << QByteArray("/");
    // The kernel marks a program file replaced since the start; its directory is still ours.
    QTest::newRow("program replaced")
        << QByteArray("/opt/vornell/vornell (deleted)") << QByteArray("/opt/vornell");
    // 4024 bytes, near the kernel's limit for the link.
    QByteArray deep;
    for (int i = 0; i < 16; ++i) deep += "/" + QByteArray(250, 'd');
    QTest::newRow("long name") << deep + "/vornell" << deep;
    QTest::newRow("no link") << QByteArray() << QByteArray();
    QTest::newRow("relative link") << QByteArray("vornell") << QByteArray();
}

void SettingsHomeTest::programDirectory() {
    QFETCH(QByteArray, link);
    const Scratch proc;
    QVERIFY(proc.isValid());
    QVERIFY(makeProc(proc.path(), link));
    QTEST(LinuxSystem(proc.path()).programDirectory(), "directory");
}

void SettingsHomeTest::settingsPathFromEnvironment_data() {
    QTest::addColumn<QByteArray>("link");  // null: no link to read
    QTest::addColumn<QByteArray>("xdg");   // null: unset
    QTest::addColumn<QByteArray>("home");  // null: unset
    QTest::addColumn<QByteArray>("path");  // <passwd>: the password database's home

    // As root every existing directory takes new files, so the user's rows have the program in
    // a directory that is gone.
    const QByteArray gone = "<root>/gone/vornell";
    const QByteArray xdg = "<root>/xdg";
    const QByteArray home = "<root>/home";
    const QByteArray unset;
    QTest::newRow("beside the program")
        << QByteArray("<root>/app/vornell") << xdg << home << QByteArray("<root>/app/vornell.ini");
    QTest::newRow("beside the program, name not UTF-8")
        << QByteArray("<root>/caf\xe9/vornell") << xdg << home
        << QByteArray("<root>/caf\xe9/vornell.ini");
    QTest::newRow("XDG_CONFIG_HOME absolute")
        << gone << xdg << home << QByteArray("<root>/xdg/vornell/vornell.ini");
    QTest::newRow("XDG_CONFIG_HOME relative")
        << gone << QByteArray("xdg") << home
        << QByteArray("<root>/home/.config/vornell/vornell.ini");
    QTest::newRow("XDG_CONFIG_HOME empty")
        << gone << QByteArray("") << home << QByteArray("<root>/home/.config/vornell/vornell.ini");
    QTest::newRow("XDG_CONFIG_HOME unset")
        << gone << unset << home << QByteArray("<root>/home/.config/vornell/vornell.ini");
    QTest::newRow("HOME unset") << gone << unset << unset
                                << QByteArray("<passwd>/.config/vornell/vornell.ini");
    QTest::newRow("HOME relative") << gone << unset << QByteArray("home")
                                   << QByteArray("<passwd>/.config/vornell/vornell.ini");
    QTest::newRow("/proc/self/exe unreadable")
        << QByteArray() << xdg << home << QByteArray("<root>/xdg/vornell/vornell.ini");
}

void SettingsHomeTest::settingsPathFromEnvironment() {
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, path);
    QByteArray expected = path;
    if (expected.contains("<passwd>")) {
        const std::optional<QByteArray> fromDatabase = passwdHome();
        if (!fromDatabase) QSKIP("the password database has no absolute home for this user");
        expected.replace("<passwd>", *fromDatabase);
    }
    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    QCOMPARE(::mkdir((root + "/proc").constData(), 0755), 0);
    QVERIFY(makeProc(root + "/proc", filled(link, root)));
    for (const QByteArray& dir : {QByteArray("/app"), QByteArray("/caf\xe9")})
        QCOMPARE(::mkdir((root + dir).constData(), 0755), 0);
    const Environment environment;
    Environment::put("XDG_CONFIG_HOME", xdg.isNull() ? xdg : filled(xdg, root));
    Environment::put("HOME", home.isNull() ? home : filled(home, root));

    LinuxSystem system(root + "/proc");
    QCOMPARE(system.settingsPath(), filled(expected, root));
    QVERIFY(!exists(root + "/xdg"));
    QVERIFY(!exists(root + "/home"));
}

void SettingsHomeTest::userDirectoryMadeByFirstWrite_data() {
    QTest::addColumn<int>("homeBefore");  // -1: missing
    QTest::addColumn<int>("ownBefore");
    QTest::addColumn<int>("homeAfter");
    QTest::addColumn<int>("ownAfter");
    QTest::newRow("neither there") << -1 << -1 << 0700 << 0700;
    QTest::newRow("config home there") << 0755 << -1 << 0755 << 0700;
    QTest::newRow("both there") << 0755 << 0750 << 0755 << 0750;
}

void SettingsHomeTest::userDirectoryMadeByFirstWrite() {
    QFETCH(int, homeBefore);
    QFETCH(int, ownBefore);
    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    const QByteArray home = root + "/xdg";
    const QByteArray own = home + "/vornell";
    QCOMPARE(::mkdir((root + "/proc").constData(), 0755), 0);
    QVERIFY(makeProc(root + "/proc", root + "/gone/vornell"));
    for (const auto& [dir, mode] : {std::pair(home, homeBefore), std::pair(own, ownBefore)}) {
        if (mode < 0) continue;
        QCOMPARE(::mkdir(dir.constData(), 0700), 0);
        QCOMPARE(::chmod(dir.constData(), static_cast<mode_t>(mode)), 0);
    }
    const Environment environment;
    Environment::put("XDG_CONFIG_HOME", home);

    LinuxSystem system(root + "/proc");
    const QByteArray path = system.settingsPath();
    QCOMPARE(path, own + "/vornell.ini");
    QChar buffer[255];
    QCOMPARE(system.GetPrivateProfileString(u"Options", u"AlwaysOnTop", u" ", buffer, 255, path),
             1);
    QCOMPARE(buffer[0], QChar(u' '));
    // Neither choosing nor reading makes anything.
    QCOMPARE(modeOf(home), homeBefore);
    QCOMPARE(modeOf(own), ownBefore);

    QCOMPARE(system.WritePrivateProfileString(u"Options", u"AlwaysOnTop", u"1", path), 1);
    QTEST(modeOf(home), "homeAfter");
    QTEST(modeOf(own), "ownAfter");
    QCOMPARE(fileBytes(path), QByteArray("[Options]\nAlwaysOnTop=1\n"));
}

// Beside the program a directory that went away stays away: the write fails as designed.
void SettingsHomeTest::noOtherDirectoryMade() {
    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    const QByteArray app = root + "/app";
    QCOMPARE(::mkdir((root + "/proc").constData(), 0755), 0);
    QVERIFY(makeProc(root + "/proc", app + "/vornell"));
    QCOMPARE(::mkdir(app.constData(), 0755), 0);
    const Environment environment;
    Environment::put("XDG_CONFIG_HOME", root + "/xdg");

    LinuxSystem system(root + "/proc");
    const QByteArray path = system.settingsPath();
    QCOMPARE(path, app + "/vornell.ini");
    QCOMPARE(::rmdir(app.constData()), 0);
    QCOMPARE(system.WritePrivateProfileString(u"Options", u"AlwaysOnTop", u"1", path), 0);
    QVERIFY(!exists(app));
    QVERIFY(!exists(root + "/xdg"));

    // Nor does a write to any path but the chosen one make the user's directory.
    QCOMPARE(::mkdir((root + "/proc/gone").constData(), 0755), 0);
    QVERIFY(::unlink((root + "/proc/self/exe").constData()) == 0);
    LinuxSystem nextRun(root + "/proc");
    QCOMPARE(nextRun.settingsPath(), root + "/xdg/vornell/vornell.ini");
    const QByteArray elsewhere = root + "/xdg/other/vornell.ini";
    QCOMPARE(nextRun.WritePrivateProfileString(u"Options", u"AlwaysOnTop", u"1", elsewhere), 0);
    QVERIFY(!exists(root + "/xdg"));
}

void SettingsHomeTest::decidedOnceForTheRun() {
    const Scratch scratch;
    QVERIFY(scratch.isValid());
    const QByteArray root = scratch.path();
    for (const char* dir : {"/proc", "/app", "/moved"})
        QCOMPARE(::mkdir((root + dir).constData(), 0755), 0);
    QVERIFY(makeProc(root + "/proc", root + "/app/vornell"));
    const QByteArray exe = root + "/proc/self/exe";

    LinuxSystem system(root + "/proc");
    QCOMPARE(system.settingsPath(), root + "/app/vornell.ini");
    // The program seen elsewhere later in the run: the path stays.
    QCOMPARE(::unlink(exe.constData()), 0);
    QCOMPARE(::symlink((root + "/moved/vornell").constData(), exe.constData()), 0);
    QCOMPARE(system.settingsPath(), root + "/app/vornell.ini");
    // The next run decides afresh.
    QCOMPARE(LinuxSystem(root + "/proc").settingsPath(), root + "/moved/vornell.ini");
}

QTEST_GUILESS_MAIN(SettingsHomeTest)
#include "test_settingshome.moc"
