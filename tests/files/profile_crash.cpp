// A writer killed at any moment must leave the settings file whole: every key with its old or its
// new value, every other byte as it was, and at most the one temporary it was writing, which the
// next write removes.

#include "platform/linux/ProfileFile.h"
#include "platform/text/IniText.h"
#include "support/Files.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <random>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace files;

namespace {

constexpr int kKills = 200;

struct Key {
    QByteArray section;
    QByteArray name;
    QByteArray oldValue;
    QByteArray newValue;
};

// Old and new values differ in length, so a torn or mixed write could not pass for either.
std::vector<Key> makeKeys() {
    const std::pair<const char*, const char*> names[] = {
        {"Gauges", "Interval"}, {"Gauges", "Alarm1Message"},
        {"Colours", "Free"},    {"Colours", "Used"},
        {"Window", "X"},
    };
    std::vector<Key> keys;
    int i = 0;
    for (const auto& [section, name] : names) {
        keys.push_back({section, name, QByteArray(name) + "-old-" + QByteArray(300 + 70 * i, 'o'),
                        QByteArray(name) + "-new-" + QByteArray(600 - 90 * i, 'n')});
        ++i;
    }
    return keys;
}

QByteArray seedText(const std::vector<Key>& keys) {
    QByteArray text =
        "; Vornell settings\n\n[Other Program]\nColour=red\nFree=ignored\n\n[Gauges]\n"
        "; refresh in ms\n";
    text += "Interval=" + keys[0].oldValue + "\n";
    text += "Alarm1Message = " + keys[1].oldValue + "  \n\n";
    text += "[Colours]\nFree=" + keys[2].oldValue + "\nUsed=" + keys[3].oldValue + "\n";
    text += "[Window]\nX=" + keys[4].oldValue + "\nY=20";  // no final newline
    return text;
}

[[noreturn]] void writeForever(const QString& path, const std::vector<Key>& keys,
                               std::atomic<long>* writes) {
    for (int round = 0;; ++round) {
        for (const Key& key : keys) {
            const QByteArray& value = round % 2 == 0 ? key.newValue : key.oldValue;
            if (profile::writeString(QString::fromUtf8(key.section), QString::fromUtf8(key.name),
                                     QString::fromUtf8(value), QFile::encodeName(path)) != 1) {
                _exit(3);
            }
            writes->fetch_add(1);
        }
    }
}

bool isTemporaryName(const QString& name) {
    static const QRegularExpression pattern(u"^\\.vornell\\.ini\\.vornell-tmp\\.[A-Za-z0-9]{6}$"_s);
    return pattern.match(name).hasMatch();
}

}  // namespace

class TestProfileCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesFileWhole();
};

void TestProfileCrash::killedWriterLeavesFileWhole() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"vornell.ini"_s);
    const std::vector<Key> keys = makeKeys();
    const QByteArray seed = seedText(keys);
    QVERIFY(putBytes(path, seed));

    // The writer counts its completed writes here, so the test knows kills land mid-stream.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    QVERIFY(shared != MAP_FAILED);
    const auto unmap = qScopeGuard([shared] { ::munmap(shared, sizeof(std::atomic<long>)); });
    auto* writes = new (shared) std::atomic<long>(0);

    const unsigned seedNumber = std::random_device{}();
    qInfo("random seed: %u", seedNumber);
    std::mt19937 random(seedNumber);
    std::uniform_int_distribution<int> delayUs(0, 4000);

    int survived = 0;
    int tempsLeft = 0;
    QString previousTemp;
    for (int kill = 0; kill < kKills; ++kill) {
        const long before = writes->load();
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) writeForever(path, keys, writes);
        // A check failing below must not leave the writer running.
        auto reap = qScopeGuard([pid] {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        });
        // Let the writer get going, then kill it at a random point of its cycle.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (writes->load() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        QCOMPARE(::kill(pid, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        reap.dismiss();
        // Anything but our SIGKILL means the writer saw a failed write.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QVERIFY(writes->load() > before);

        // Every other byte must be the seed's: the file must be the seed with each key set to
        // its current value, where a key still holding its old value may never have been
        // written at all (its line then keeps the seed's spelling).
        const QByteArray text = fileBytes(path);
        QList<QByteArray> histories = {seed};
        for (const Key& key : keys) {
            const std::optional<QByteArray> value = profile::lookup(text, key.section, key.name);
            QVERIFY2(value.has_value(), key.name.constData());
            QVERIFY2(*value == key.oldValue || *value == key.newValue, key.name.constData());
            QList<QByteArray> next;
            for (const QByteArray& history : histories) {
                next.append(*profile::update(history, key.section, key.name, *value));
                if (*value == key.oldValue && !next.contains(history)) next.append(history);
            }
            histories = next;
        }
        if (!histories.contains(text)) QCOMPARE(text, histories.front());

        const QStringList left = strays(dir.path(), u"vornell.ini"_s);
        QVERIFY2(left.size() <= 1, qPrintable(left.join(u", ")));
        if (!left.isEmpty()) {
            QVERIFY2(isTemporaryName(left.front()), qPrintable(left.front()));
            // The one from the kill before must be gone: the killed writer wrote after it.
            QVERIFY(left.front() != previousTemp);
            ++tempsLeft;
        }
        previousTemp = left.isEmpty() ? QString() : left.front();
        ++survived;
    }

    qInfo("kills survived: %d", survived);
    qInfo("writes completed by the killed writers: %ld", writes->load());
    qInfo("kills that left a temporary (each removed by the next write): %d", tempsLeft);
    // A last clean write clears whatever the final kill left.
    QCOMPARE(profile::writeString(u"Gauges", u"Interval", u"5", QFile::encodeName(path)), 1);
    QCOMPARE(strays(dir.path(), u"vornell.ini"_s), QStringList());
    // Kills between creating and renaming a temporary are the dangerous ones; some must have
    // landed there for this test to mean anything.
    QVERIFY(tempsLeft > 0);
}

QTEST_GUILESS_MAIN(TestProfileCrash)
#include "profile_crash.moc"
