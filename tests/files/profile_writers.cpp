// Two processes writing distinct keys into one file at the same time: neither may lose the
// other's entries, which an unlocked read-modify-write would.

#include "platform/linux/ProfileFile.h"
#include "support/Files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <array>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

constexpr int kWriters = 2;
constexpr int kKeysEach = 500;

QString keyName(int writer, int n) {
    return u"w%1-key%2"_s.arg(writer).arg(n);
}
QString valueOf(int writer, int n) {
    return u"value %1/%2"_s.arg(writer).arg(n);
}

[[noreturn]] void writeKeys(int writer, int startFd, const QString& path) {
    char go = 0;
    if (::read(startFd, &go, 1) != 1) _exit(2);
    // A write that gives up on the lock (its bound is 200 ms, which a loaded machine can
    // exceed) leaves the file as it was and is tried again, as the user would; what must never
    // happen is a key that went in and was lost.
    constexpr int kTries = 100;
    int failed = 0;
    for (int n = 0; n < kKeysEach; ++n) {
        int tries = 0;
        while (profile::writeString(u"Shared", keyName(writer, n), valueOf(writer, n),
                                    QFile::encodeName(path)) != 1) {
            if (++tries == kTries) {
                ++failed;
                break;
            }
        }
    }
    _exit(failed == 0 ? 0 : 1);
}

}  // namespace

class TestProfileWriters : public QObject {
    Q_OBJECT

private slots:
    void writersKeepEachOthersKeys();
};

void TestProfileWriters::writersKeepEachOthersKeys() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"vornell.ini"_s);
    QVERIFY(putBytes(path, "; shared by two writers\n[Shared]\n"));

    // Both writers wait on one pipe, so they start together.
    int start[2];
    QCOMPARE(::pipe(start), 0);
    std::array<pid_t, kWriters> pids{};
    for (int w = 0; w < kWriters; ++w) {
        pids[w] = ::fork();
        QVERIFY(pids[w] >= 0);
        if (pids[w] == 0) {
            ::close(start[1]);
            writeKeys(w, start[0], path);
        }
    }
    ::close(start[0]);
    QCOMPARE(::write(start[1], "gg", kWriters), ssize_t(kWriters));
    ::close(start[1]);
    for (const pid_t pid : pids) {
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    int kept = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int n = 0; n < kKeysEach; ++n) {
            QChar buffer[64];
            const int size = profile::readString(u"Shared", keyName(w, n), u"", buffer, 64,
                                                 QFile::encodeName(path));
            if (QStringView(buffer, size) == valueOf(w, n)) ++kept;
        }
    }
    // Each key exactly once, and in the order the writers' turns came: a count of the switches
    // between writers shows how closely they were interleaved.
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    int entries = 0;
    int switches = 0;
    char last = 0;
    for (const QByteArray& line : lines) {
        if (!line.startsWith('w')) continue;
        ++entries;
        if (last != 0 && line[1] != last) ++switches;
        last = line[1];
    }
    qInfo("keys kept: %d of %d", kept, kWriters * kKeysEach);
    qInfo("switches between writers in file order: %d", switches);
    QCOMPARE(kept, kWriters * kKeysEach);
    QCOMPARE(entries, kWriters * kKeysEach);
    QCOMPARE(strays(dir.path(), u"vornell.ini"_s), QStringList());
}

QTEST_GUILESS_MAIN(TestProfileWriters)
#include "profile_writers.moc"
