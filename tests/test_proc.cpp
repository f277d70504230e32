// /proc: parsing its files, and the readings LinuxSystem takes from them.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/linux/LinuxSystem.h"
#include "platform/linux/ProcParse.h"
#include "support/Files.h"

namespace {
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(VORNELL_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
    return f.readAll();
}
}  // namespace

class ProcTest : public QObject {
    Q_OBJECT
private slots:
    void memInfo_data();
    void memInfo();
    void cpuTimes();
    void cpuIdleBetweenReadings();
    void resourcesFromProcFiles_data();
    void resourcesFromProcFiles();
    void userFigureHeldFor250ms();
    void unreadableProcFileOpenedAgain();
    void procFileKeptOpen();
    void machineProcByDefault();
};

void ProcTest::memInfo_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<quint64>("availableKiB");
    // Real files copied from a machine: 24041952 / 24680696 kB available.
    QTest::newRow("real") << fixture("meminfo.txt") << true << 97 << quint64(24041952);
    // Old kernels: MemFree + Buffers + Cached = 23613124 + 11424 + 616428.
    QTest::newRow("no MemAvailable")
        << fixture("meminfo-no-available.txt") << true << 98 << quint64(24240976);
    QTest::newRow("truncated after total")
        << QByteArray("MemTotal: 1000 kB\nMemF") << false << 0 << quint64(0);
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage\n::\n") << false << 0 << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << 0 << quint64(0);
    QTest::newRow("zero total") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n") << false << 0
                                << quint64(0);
    QTest::newRow("available above total")
        << QByteArray("MemTotal: 100 kB\nMemAvailable: 250 kB\n") << true << 100 << quint64(100);
    QTest::newRow("rounds down") << QByteArray("MemTotal: 3 kB\nMemAvailable: 2 kB\n") << true << 66
                                 << quint64(2);
    // The kernel prints its figures as unsigned 64-bit numbers.
    QTest::newRow("the largest figures")
        << QByteArray("MemTotal: 18446744073709551615 kB\nMemAvailable: 9223372036854775807 kB\n")
        << true << 49 << quint64(9223372036854775807ULL);
    QTest::newRow("past 2^60 kB") << QByteArray(
                                         "MemTotal: 2305843009213693952 kB\n"
                                         "MemAvailable: 1729382256910270464 kB\n")
                                  << true << 75 << quint64(1729382256910270464ULL);
    QTest::newRow("the old kernels' sum past 64 bits")
        << QByteArray(
               "MemTotal: 18446744073709551615 kB\nMemFree: 18446744073709551615 kB\n"
               "Buffers: 7 kB\nCached: 1 kB\n")
        << true << 100 << quint64(18446744073709551615ULL);
}

void ProcTest::memInfo() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    const auto m = proc::parseMemInfo(text);
    QCOMPARE(m.has_value(), parsed);
    if (!m) return;
    QTEST(proc::memoryFreePercent(*m), "percent");
    QTEST(quint64(m->availableKiB), "availableKiB");
}

void ProcTest::cpuTimes() {
    // The all-CPU line of the real file: idle 1287058 + iowait 510, eight fields in all.
    const auto t = proc::parseCpuTimes(fixture("stat.txt"));
    QVERIFY(t);
    QCOMPARE(t->idle, quint64(1287568));
    QCOMPARE(t->total, quint64(1308228));
    QVERIFY(!proc::parseCpuTimes("cpu0 1 2 3 4\n"));
    QVERIFY(!proc::parseCpuTimes("cpu 1 2\n"));
    QVERIFY(!proc::parseCpuTimes("intr 5\n"));
    QVERIFY(!proc::parseCpuTimes(QByteArray("cpu  \xff\xfe", 7)));
}

void ProcTest::cpuIdleBetweenReadings() {
    const proc::CpuTimes a{100, 1000};
    QCOMPARE(proc::cpuIdlePercent(a, {175, 1100}), 75);
    QCOMPARE(proc::cpuIdlePercent(a, {100, 1100}), 0);
    QCOMPARE(proc::cpuIdlePercent(a, {200, 1100}), 100);
    QCOMPARE(proc::cpuIdlePercent(a, a), 0);          // no time passed
    QCOMPARE(proc::cpuIdlePercent(a, {50, 900}), 0);  // counters went back
    QCOMPARE(proc::cpuIdlePercent({}, {1, 3}), 33);
}

void ProcTest::resourcesFromProcFiles_data() {
    QTest::addColumn<QByteArray>("meminfo");  // null: no such file
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<int>("gdi");
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("system");
    QTest::addColumn<quint64>("freeBytes");
    QTest::addColumn<quint64>("totalBytes");
    // The fixtures: 24041952 of 24680696 kB available; idle 1287568 of 1308228 since boot.
    QTest::newRow("fixtures") << fixture("meminfo.txt") << fixture("stat.txt") << 97 << 98 << 97
                              << quint64(24618958848) << quint64(25273032704);
    // MemFree + Buffers + Cached = 24240976 kB.
    QTest::newRow("no MemAvailable")
        << fixture("meminfo-no-available.txt") << fixture("stat.txt") << 98 << 98 << 98
        << quint64(24822759424) << quint64(25273032704);
    QTest::newRow("memory the lower") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 300 kB\n")
                                      << QByteArray("cpu 10 0 10 80 0 0 0 0\n") << 30 << 80 << 30
                                      << quint64(307200) << quint64(1024000);
    // Idle 20 + iowait 5 of 100.
    QTest::newRow("processor the lower") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 900 kB\n")
                                         << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 90 << 25 << 25
                                         << quint64(921600) << quint64(1024000);
    QTest::newRow("no meminfo") << QByteArray() << fixture("stat.txt") << 0 << 98 << 0 << quint64(0)
                                << quint64(0);
    QTest::newRow("no stat") << fixture("meminfo.txt") << QByteArray() << 97 << 0 << 0
                             << quint64(24618958848) << quint64(25273032704);
    // Past 16 EiB the bytes stay at the largest 64 bits hold; the percentage stays right.
    QTest::newRow("figures past 64 bits of bytes")
        << QByteArray("MemTotal: 18446744073709551615 kB\nMemAvailable: 4611686018427387904 kB\n")
        << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 25 << 25 << 25
        << quint64(18446744073709551615ULL) << quint64(18446744073709551615ULL);
    QTest::newRow("just below 16 EiB")
        << QByteArray("MemTotal: 18014398509481983 kB\nMemAvailable: 9007199254740992 kB\n")
        << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 50 << 25 << 25
        << quint64(9223372036854775808ULL) << quint64(18446744073709550592ULL);
}

void ProcTest::resourcesFromProcFiles() {
    QFETCH(QByteArray, meminfo);
    QFETCH(QByteArray, stat);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (!meminfo.isNull())
        QVERIFY(files::putBytes(root.filePath(QStringLiteral("meminfo")), meminfo));
    if (!stat.isNull()) QVERIFY(files::putBytes(root.filePath(QStringLiteral("stat")), stat));
    const QByteArray dir = QFile::encodeName(root.path());
    // A fresh system for each figure, so each USER figure is a first reading.
    QTEST(LinuxSystem(dir).GetFreeSystemResources(1), "gdi");
    QTEST(LinuxSystem(dir).GetFreeSystemResources(2), "user");
    QTEST(LinuxSystem(dir).GetFreeSystemResources(0), "system");
    QTEST(quint64(LinuxSystem(dir).GetFreeSpace(0)), "freeBytes");
    QTEST(quint64(LinuxSystem(dir).totalMemory()), "totalBytes");
}

void ProcTest::userFigureHeldFor250ms() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString stat = root.filePath(QStringLiteral("stat"));
    QVERIFY(files::putBytes(root.filePath(QStringLiteral("meminfo")),
                            "MemTotal: 1000 kB\nMemAvailable: 900 kB\n"));
    QVERIFY(files::putBytes(stat, "cpu 100 0 100 800 0 0 0 0\n"));  // 800 idle of 1000
    LinuxSystem system(QFile::encodeName(root.path()));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QCOMPARE(system.GetFreeSystemResources(2), 80);

    // 400 more idle of 1000 more: 40 %, once the reading is taken.
    QVERIFY(files::putBytes(stat, "cpu 400 0 400 1200 0 0 0 0\n"));
    const int user = system.GetFreeSystemResources(2);
    const int lower = system.GetFreeSystemResources(0);
    if (sinceFirst.elapsed() >= 250) QSKIP("250 ms passed between two readings: machine too slow");
    QCOMPARE(user, 80);
    QCOMPARE(lower, 80);  // GDI is 90: the lower is the held USER figure

    QTRY_COMPARE_WITH_TIMEOUT(system.GetFreeSystemResources(2), 40, 5000);
    QVERIFY(sinceFirst.elapsed() >= 250);
}

void ProcTest::unreadableProcFileOpenedAgain() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString meminfo = root.filePath(QStringLiteral("meminfo"));
    const QString stat = root.filePath(QStringLiteral("stat"));
    LinuxSystem system(QFile::encodeName(root.path()));

    // Missing: nothing to read, and nothing kept.
    QCOMPARE(system.GetFreeSystemResources(1), 0);
    QCOMPARE(system.GetFreeSystemResources(2), 0);
    QCOMPARE(quint64(system.GetFreeSpace(0)), quint64(0));

    // A directory opens but cannot be read: the failed read closes it again.
    QVERIFY(QDir().mkdir(meminfo));
    QVERIFY(QDir().mkdir(stat));
    QCOMPARE(system.GetFreeSystemResources(1), 0);
    QCOMPARE(system.GetFreeSystemResources(2), 0);

    QVERIFY(QDir().rmdir(meminfo));
    QVERIFY(QDir().rmdir(stat));
    QVERIFY(files::putBytes(meminfo, "MemTotal: 1000 kB\nMemAvailable: 300 kB\n"));
    QVERIFY(files::putBytes(stat, "cpu 10 0 10 80 0 0 0 0\n"));
    QCOMPARE(system.GetFreeSystemResources(1), 30);
    QCOMPARE(quint64(system.GetFreeSpace(0)), quint64(307200));
    // No reading had been taken, so none is held: this one is read at once.
    QCOMPARE(system.GetFreeSystemResources(2), 80);
}

void ProcTest::procFileKeptOpen() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString meminfo = root.filePath(QStringLiteral("meminfo"));
    QVERIFY(files::putBytes(meminfo, "MemTotal: 1000 kB\nMemAvailable: 300 kB\n"));
    LinuxSystem system(QFile::encodeName(root.path()));
    QCOMPARE(system.GetFreeSystemResources(1), 30);

    // Each reading reads the open file again from its start, and GDI is never held.
    QVERIFY(files::putBytes(meminfo, "MemTotal: 1000 kB\nMemAvailable: 450 kB\n"));
    QCOMPARE(system.GetFreeSystemResources(1), 45);

    // After a good reading the path is not looked up again: a file put in the old one's place
    // is not seen, the open one still is (on /proc the kernel rebuilds its text at each read).
    QVERIFY(QFile::remove(meminfo));
    QVERIFY(files::putBytes(meminfo, "MemTotal: 1000 kB\nMemAvailable: 900 kB\n"));
    QCOMPARE(system.GetFreeSystemResources(1), 45);
    QCOMPARE(quint64(system.GetFreeSpace(0)), quint64(460800));
    QCOMPARE(LinuxSystem(QFile::encodeName(root.path())).GetFreeSystemResources(1), 90);
}

void ProcTest::machineProcByDefault() {
    LinuxSystem system;
    QVERIFY(system.GetFreeSpace(0) > 0);
    QVERIFY(system.totalMemory() >= system.GetFreeSpace(0));
    // As many processors as /proc/stat has lines for, which its first line adds up.
    QFile stat(QStringLiteral("/proc/stat"));
    QVERIFY(stat.open(QIODevice::ReadOnly | QIODevice::Text));
    int lines = 0;
    for (const QByteArray& line : stat.readAll().split('\n'))
        lines += line.startsWith("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9';
    QCOMPARE(system.processorCount(), lines);
}

QTEST_MAIN(ProcTest)
#include "test_proc.moc"
