// Another process holding the settings file while a write wants it. A write waits for the
// writers' lock a short while at most, never for a stopped writer: then it fails like any other
// write and leaves the file as it was, and it goes through once the holder is gone. Only those who
// may write the file can hold that lock: whatever another user who may only read it takes holds
// no write up for good.
//
// The writer that holds the lock is stopped at a fixed point of its write: this program provides
// its own fsync(), which the write calls on its temporary while it holds the lock.

#include "platform/linux/ProfileFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

// Set in a writer that is to stop in the middle of its write, once.
bool g_stopInSync = false;

}  // namespace

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    if (std::exchange(g_stopInSync, false)) ::raise(SIGSTOP);
    return real(fd);
}

namespace {

const QByteArray kText = "[Options]\nAlwaysOnTop=0\n[View]\nShowOnTop=0\n"_ba;

// Far above the write's own bound, far below forever.
constexpr int kPatienceMs = 5000;

// A write in a process of its own, so one that waits for good shows as "<still waiting>" instead
// of hanging the test: its result, and how long it took.
struct Outcome {
    QString result;
    qint64 ms;
};

Outcome writeElsewhere(const QString& path, const QString& key, const QString& value) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(VORNELL_PROFILE_TOOL),
               {u"write"_s, key == u"ShowOnTop" ? u"View"_s : u"Options"_s, key, value, path});
    if (!tool.waitForFinished(kPatienceMs)) {
        tool.kill();
        tool.waitForFinished();
        return {u"<still waiting>"_s, clock.elapsed()};
    }
    return {QString::fromLocal8Bit(tool.readAllStandardOutput()), clock.elapsed()};
}

}  // namespace

class TestProfileLock : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Other users must be able to reach what is inside.
        QVERIFY(dir_.renew(0755));
        QVERIFY(putBytes(path(), kText));
    }
    void cleanup() { dir_.clear(); }

    void stoppedWriter_data();
    void stoppedWriter();
    void otherUsersLocks_data();
    void otherUsersLocks();

private:
    QString path() const { return dir_.filePath(u"vornell.ini"_s); }

    TempDir dir_;
};

void TestProfileLock::stoppedWriter_data() {
    QTest::addColumn<bool>("resumed");  // else killed
    QTest::newRow("stopped, then resumed") << true;
    QTest::newRow("stopped, then killed") << false;
}

void TestProfileLock::stoppedWriter() {
    QFETCH(bool, resumed);

    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        g_stopInSync = true;
        const int stored =
            profile::writeString(u"Options", u"AlwaysOnTop", u"1", QFile::encodeName(path()));
        _exit(stored == 1 ? 0 : 1);
    }
    auto reap = qScopeGuard([pid] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    });
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, WUNTRACED), pid);
    QVERIFY(WIFSTOPPED(status));

    // The stopped writer holds the lock: the write gives up instead of waiting with it.
    const Outcome blocked = writeElsewhere(path(), u"ShowOnTop"_s, u"1"_s);
    qInfo("a write while another writer is stopped: %s after %lld ms", qPrintable(blocked.result),
          blocked.ms);
    QCOMPARE(blocked.result, u"0"_s);
    QCOMPARE(fileBytes(path()), kText);
    // Reading takes no lock and does not wait.
    QCOMPARE(readBack(u"Options"_s, u"AlwaysOnTop"_s, path()), u"0"_s);

    QByteArray expected = kText;
    if (resumed) {
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        expected.replace("AlwaysOnTop=0", "AlwaysOnTop=1");
    } else {
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // It died with its temporary written, which the next write finds nobody's and removes.
        QCOMPARE(strays(dir_.path(), u"vornell.ini"_s).size(), 1);
    }
    reap.dismiss();
    QCOMPARE(fileBytes(path()), expected);

    // With the holder gone, the same write goes through at once.
    QCOMPARE(writeElsewhere(path(), u"ShowOnTop"_s, u"1"_s).result, u"1"_s);
    QCOMPARE(fileBytes(path()), expected.replace("ShowOnTop=0", "ShowOnTop=1"));
    QCOMPARE(strays(dir_.path(), u"vornell.ini"_s), QStringList());
}

void TestProfileLock::otherUsersLocks_data() {
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<bool>("holdsUp");  // the write fails while they are held

    QTest::newRow("every lock on the directory, flock on the file")
        << QStringList{u"dir-flock-ex"_s, u"dir-read"_s, u"file-flock-ex"_s} << false;
    QTest::newRow("shared flocks") << QStringList{u"dir-flock-sh"_s, u"file-flock-sh"_s} << false;
    // A reader's lock on the file is respected: the write fails after the same short wait.
    QTest::newRow("a read lock on the file") << QStringList{u"file-read"_s} << true;
}

void TestProfileLock::otherUsersLocks() {
    QFETCH(QStringList, locks);
    QFETCH(bool, holdsUp);
    if (::geteuid() != 0) QSKIP("acting as another user needs root (setpriv)");

    // Someone who may read the file and its directory, not write them.
    const auto holder =
        hold(QStringLiteral(VORNELL_PROFILE_TOOL), path(), locks + QStringList{u"file-write"_s},
             User{65534, 65534, {}}, kPatienceMs);
    const QByteArray& said = holder->said;
    QVERIFY2(said.contains("holding\n"), said.constData());
    for (const QString& lock : locks) {
        QVERIFY2(said.contains((lock + u":held"_s).toUtf8()), said.constData());
    }
    // The one lock writers take needs the file open for writing, which they may not.
    QVERIFY2(said.contains("file-write:refused"), said.constData());

    const Outcome write = writeElsewhere(path(), u"AlwaysOnTop"_s, u"1"_s);
    qInfo("a write while another user holds %s: %s after %lld ms", qPrintable(locks.join(u", ")),
          qPrintable(write.result), write.ms);
    QByteArray expected = kText;
    expected.replace("AlwaysOnTop=0", "AlwaysOnTop=1");
    if (!holdsUp) {
        QCOMPARE(write.result, u"1"_s);
        QCOMPARE(fileBytes(path()), expected);
        return;
    }
    QCOMPARE(write.result, u"0"_s);
    QCOMPARE(fileBytes(path()), kText);
    holder->process.closeWriteChannel();
    QVERIFY(holder->process.waitForFinished(kPatienceMs));
    QCOMPARE(writeElsewhere(path(), u"AlwaysOnTop"_s, u"1"_s).result, u"1"_s);
    QCOMPARE(fileBytes(path()), expected);
}

QTEST_GUILESS_MAIN(TestProfileLock)
#include "profile_lock.moc"
