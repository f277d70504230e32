// The platform layer: /proc parsing, the toolkit controls and the message boxes.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <optional>

#include "platform/QtDialogs.h"
#include "platform/Units.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/ProcParse.h"
#include "platform/linux/WallClock.h"
#include "support/FakeSystem.h"
#include "support/Files.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/Style.h"
#include "toolkit/TimeFormat.h"

namespace {
// Reads a whole file from the directory that the build passes in as VORNELL_FIXTURES, which must
// be a string literal because it is joined to "/" at compile time. A file that cannot be opened
// ends the run through qFatal. Returning an empty array instead would look like the "empty" or "no
// such file" rows and make the tests fail for the wrong reason.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(VORNELL_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
    return f.readAll();
}
}  // namespace

// Qt Test calls each private slot as a test. A slot with a _data partner runs once for each row
// the partner adds, and QFETCH and QTEST find the columns by name and type, so both sides must
// change together. The tests share no members. Those that alter the state of the process (TZ, the
// default locale, the application font) put it back with a scope guard, because a failed check
// returns from the slot at once.
class PlatformTest : public QObject {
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
    void wallClockInTheLoadedZone();
    void zoneWatchReportsChanges();
    void checkBoxClicks();
    void checkBoxFromText_data();
    void checkBoxFromText();
    void twipsRects_data();
    void twipsRects();
    void timeFormats_data();
    void timeFormats();
    void parseTimeOfDay_data();
    void parseTimeOfDay();
    void fillPanelFillsFromTheLeft();
    void clickOnCaptionIsClickOnPanel();
    void labelShowsMarkupAsTyped();
    void messageBoxesArePlainText_data();
    void messageBoxesArePlainText();
    void messageBoxCoversItsTitle_data();
    void messageBoxCoversItsTitle();
    void messageBoxCentredOnTheWorkArea_data();
    void messageBoxCentredOnTheWorkArea();
};

// The percentage is available * 100 / total, rounded down: 24041952 of 24680696 is 97.4 and gives
// 97. In rows with parsed false the last two columns are placeholders, since memInfo() returns
// before it compares them.
void PlatformTest::memInfo_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("percent");
    QTest::addColumn<quint64>("availableKiB");
    // Real files copied from a machine: 24041952 / 24680696 kB available.
    QTest::newRow("real") << fixture("meminfo.txt") << true << 97 << quint64(24041952);
    // Old kernels: MemFree + Buffers + Cached = 23613124 + 11424 + 616428.
    QTest::newRow("no MemAvailable")
        << fixture("meminfo-no-available.txt") << true << 98 << quint64(24240976);
    // The text ends in the middle of the second name, so a total is known but neither MemAvailable
    // nor the three older figures are. A total alone must not count as parsed.
    QTest::newRow("truncated after total")
        << QByteArray("MemTotal: 1000 kB\nMemF") << false << 0 << quint64(0);
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage\n::\n") << false << 0 << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << 0 << quint64(0);
    // A total of zero is refused by the parser, so no percentage is taken with zero as the
    // divisor.
    QTest::newRow("zero total") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n") << false << 0
                                << quint64(0);
    // The available figure is cut to the total: 250 of 100 becomes 100, and the percentage stops
    // at 100 instead of 250.
    QTest::newRow("available above total")
        << QByteArray("MemTotal: 100 kB\nMemAvailable: 250 kB\n") << true << 100 << quint64(100);
    // 2 * 100 / 3 is 66.67, and the expected 66 shows that the fraction is dropped.
    QTest::newRow("rounds down") << QByteArray("MemTotal: 3 kB\nMemAvailable: 2 kB\n") << true << 66
                                 << quint64(2);
    // The kernel prints its figures as unsigned 64-bit numbers.
    QTest::newRow("the largest figures")
        << QByteArray("MemTotal: 18446744073709551615 kB\nMemAvailable: 9223372036854775807 kB\n")
        << true << 49 << quint64(9223372036854775807ULL);
    // The total is 2^61 and the available figure three quarters of it. Multiplying that by 100 no
    // longer fits in 64 bits, so a plain 64-bit calculation would wrap and miss the 75.
    QTest::newRow("past 2^60 kB") << QByteArray(
                                         "MemTotal: 2305843009213693952 kB\n"
                                         "MemAvailable: 1729382256910270464 kB\n")
                                  << true << 75 << quint64(1729382256910270464ULL);
    // The true sum is 2^64 + 7, which would wrap to 7 kB and show as 0 %. The expected result is
    // the total itself and 100 %.
    QTest::newRow("the old kernels' sum past 64 bits")
        << QByteArray(
               "MemTotal: 18446744073709551615 kB\nMemFree: 18446744073709551615 kB\n"
               "Buffers: 7 kB\nCached: 1 kB\n")
        << true << 100 << quint64(18446744073709551615ULL);
}

// The check of has_value() comes first, so a text parsed when it should not be fails here, and the
// early return is left for rows where nothing was expected.
void PlatformTest::memInfo() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    const auto m = proc::parseMemInfo(text);
    QCOMPARE(m.has_value(), parsed);
    if (!m) return;
    QTEST(proc::memoryFreePercent(*m), "percent");
    // The cast gives the value the type of its column, which QTEST needs to compare the two.
    QTEST(quint64(m->availableKiB), "availableKiB");
}

void PlatformTest::cpuTimes() {
    // The all-CPU line of the real file: idle 1287058 + iowait 510, eight fields in all.
    const auto t = proc::parseCpuTimes(fixture("stat.txt"));
    QVERIFY(t);
    QCOMPARE(t->idle, quint64(1287568));
    QCOMPARE(t->total, quint64(1308228));
    // A line for a single processor must not be taken for the line that adds them all up.
    QVERIFY(!proc::parseCpuTimes("cpu0 1 2 3 4\n"));
    // Idle time is the fourth figure, so a line with two figures has none to offer.
    QVERIFY(!proc::parseCpuTimes("cpu 1 2\n"));
    QVERIFY(!proc::parseCpuTimes("intr 5\n"));
    // The explicit length counts the five characters of "cpu  " and the two bytes after them,
    // which are not digits.
    QVERIFY(!proc::parseCpuTimes(QByteArray("cpu  \xff\xfe", 7)));
}

// Each CpuTimes holds idle time and total time, in that order, and the result is the growth of the
// first as a percentage of the growth of the second. From {100, 1000} to {175, 1100} idle grows by
// 75 while the total grows by 100, which gives 75.
void PlatformTest::cpuIdleBetweenReadings() {
    const proc::CpuTimes a{100, 1000};
    QCOMPARE(proc::cpuIdlePercent(a, {175, 1100}), 75);
    QCOMPARE(proc::cpuIdlePercent(a, {100, 1100}), 0);
    QCOMPARE(proc::cpuIdlePercent(a, {200, 1100}), 100);
    QCOMPARE(proc::cpuIdlePercent(a, a), 0);          // no time passed
    // Both differences are negative here, -50 and -100, and dividing them as signed numbers would
    // give a believable 50. The expected answer is 0.
    QCOMPARE(proc::cpuIdlePercent(a, {50, 900}), 0);  // counters went back
    // Measured from zero counters, the result is the share since the counters began: 1 of 3 is 33.
    QCOMPARE(proc::cpuIdlePercent({}, {1, 3}), 33);
}

// The system column is the lower of gdi (free memory) and user (idle processor time). The byte
// columns are the kB figures times 1024: 24041952 kB is 24618958848 bytes.
void PlatformTest::resourcesFromProcFiles_data() {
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
    // Memory is 300 of 1000, so 30, and idle time is 80 of 10 + 10 + 80, so 80. The lower is 30,
    // and 300 * 1024 gives the 307200 bytes.
    QTest::newRow("memory the lower") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 300 kB\n")
                                      << QByteArray("cpu 10 0 10 80 0 0 0 0\n") << 30 << 80 << 30
                                      << quint64(307200) << quint64(1024000);
    // Idle 20 + iowait 5 of 100.
    QTest::newRow("processor the lower") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 900 kB\n")
                                         << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 90 << 25 << 25
                                         << quint64(921600) << quint64(1024000);
    // A figure that cannot be read counts as 0, which then is also the lower of the two, so the
    // system figure drops to 0 although the processor figure is good.
    QTest::newRow("no meminfo") << QByteArray() << fixture("stat.txt") << 0 << 98 << 0 << quint64(0)
                                << quint64(0);
    QTest::newRow("no stat") << fixture("meminfo.txt") << QByteArray() << 97 << 0 << 0
                             << quint64(24618958848) << quint64(25273032704);
    // Past 16 EiB the bytes stay at the largest 64 bits hold; the percentage stays right.
    QTest::newRow("figures past 64 bits of bytes")
        << QByteArray("MemTotal: 18446744073709551615 kB\nMemAvailable: 4611686018427387904 kB\n")
        << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 25 << 25 << 25
        << quint64(18446744073709551615ULL) << quint64(18446744073709551615ULL);
    // The total is 2^54 - 1 kB, the largest whose bytes still fit: times 1024 it is 2^64 - 1024.
    // The figure must come out exactly here and not at the upper limit.
    QTest::newRow("just below 16 EiB")
        << QByteArray("MemTotal: 18014398509481983 kB\nMemAvailable: 9007199254740992 kB\n")
        << QByteArray("cpu 30 0 45 20 5 0 0 0\n") << 50 << 25 << 25
        << quint64(9223372036854775808ULL) << quint64(18446744073709550592ULL);
}

void PlatformTest::resourcesFromProcFiles() {
    QFETCH(QByteArray, meminfo);
    QFETCH(QByteArray, stat);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A null array leaves the file out altogether, which differs from writing an empty one.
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

// Shows that the processor figure is read at most once in 250 ms, and that the next one is
// measured from the reading before it. The second file has 1200 idle of 2000, which since boot
// would be 60. Only the difference, 400 of 1000, gives the expected 40.
void PlatformTest::userFigureHeldFor250ms() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString stat = root.filePath(QStringLiteral("stat"));
    QVERIFY(files::putBytes(root.filePath(QStringLiteral("meminfo")),
                            "MemTotal: 1000 kB\nMemAvailable: 900 kB\n"));
    QVERIFY(files::putBytes(stat, "cpu 100 0 100 800 0 0 0 0\n"));  // 800 idle of 1000
    LinuxSystem system(QFile::encodeName(root.path()));
    QElapsedTimer sinceFirst;
    // The timer starts before the first reading, so the time it shows is never shorter than the
    // age of that reading. Less than 250 ms on it therefore proves that the figure was still due
    // to be held.
    sinceFirst.start();
    QCOMPARE(system.GetFreeSystemResources(2), 80);

    // 400 more idle of 1000 more: 40 %, once the reading is taken.
    QVERIFY(files::putBytes(stat, "cpu 400 0 400 1200 0 0 0 0\n"));
    const int user = system.GetFreeSystemResources(2);
    const int lower = system.GetFreeSystemResources(0);
    // The time is checked after both calls and before their results are compared, so a slow
    // machine skips the test instead of failing it.
    if (sinceFirst.elapsed() >= 250) QSKIP("250 ms passed between two readings: machine too slow");
    QCOMPARE(user, 80);
    QCOMPARE(lower, 80);  // GDI is 90: the lower is the held USER figure

    // The call is repeated at short intervals until it gives 40. This also shows that asking for a
    // held figure does not prolong the hold, or the new reading would keep being put off.
    QTRY_COMPARE_WITH_TIMEOUT(system.GetFreeSystemResources(2), 40, 5000);
    QVERIFY(sinceFirst.elapsed() >= 250);
}

// A failed open or read must leave nothing behind that blocks later attempts. The same LinuxSystem
// goes through three states: no files, directories in their place, and then good files.
void PlatformTest::unreadableProcFileOpenedAgain() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString meminfo = root.filePath(QStringLiteral("meminfo"));
    const QString stat = root.filePath(QStringLiteral("stat"));
    // Created while the directory is still empty, so the files have to be opened when a figure is
    // asked for and not once at construction.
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

    // The directories make way for real files of the same names. A descriptor still held on a
    // directory would go on failing, and the figures below would stay at 0.
    QVERIFY(QDir().rmdir(meminfo));
    QVERIFY(QDir().rmdir(stat));
    QVERIFY(files::putBytes(meminfo, "MemTotal: 1000 kB\nMemAvailable: 300 kB\n"));
    QVERIFY(files::putBytes(stat, "cpu 10 0 10 80 0 0 0 0\n"));
    QCOMPARE(system.GetFreeSystemResources(1), 30);
    QCOMPARE(quint64(system.GetFreeSpace(0)), quint64(307200));
    // No reading had been taken, so none is held: this one is read at once.
    QCOMPARE(system.GetFreeSystemResources(2), 80);
}

// The test tells reading an open file again from opening its path again. It needs putBytes to
// write into the existing file, since a new file put in its place would not be seen through the
// open descriptor.
void PlatformTest::procFileKeptOpen() {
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
    // The free space comes from the same open file as the percentage: 450 * 1024 is 460800.
    QCOMPARE(quint64(system.GetFreeSpace(0)), quint64(460800));
    // A new LinuxSystem opens the path for the first time and gets 90, which proves that the
    // replacement file is in place and that the 45 above came from the old one.
    QCOMPARE(LinuxSystem(QFile::encodeName(root.path())).GetFreeSystemResources(1), 90);
}

void PlatformTest::wallClockInTheLoadedZone() {
    const QByteArray saved = qgetenv("TZ");
    // An unset TZ and an empty one mean different things to the C library, and the saved text
    // alone would not make the difference plain, so it is kept separately.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        // Changing the variable does not replace a zone already loaded. Without this reload, later
        // tests would go on in the last zone of the loop.
        wallclock::reloadZone();
    });
    // The same instant and wall time as the toolkit's own local clock, in each zone once it
    // is loaded; a zone named in TZ needs no file to be watched.
    for (const auto& [zone, offset] :
         {std::pair{"Asia/Kolkata", 19800}, {"UTC", 0}, {"Asia/Kathmandu", 20700}}) {
        // The offsets are seconds east of UTC: 5 h 30 min is 19800 and 5 h 45 min is 20700. Zones
        // that are not whole hours away also show a clock that drops the minutes.
        qputenv("TZ", zone);
        wallclock::reloadZone();
        QVERIFY(wallclock::zoneFile().isEmpty());
        const QDateTime ours = wallclock::now();
        const QDateTime toolkit = QDateTime::currentDateTime();
        QVERIFY2(std::abs(toolkit.msecsTo(ours)) < 1000, zone);
        QCOMPARE(ours.offsetFromUtc(), offset);
        QCOMPARE(ours.offsetFromUtc(), toolkit.offsetFromUtc());
        // The two clocks are read one after the other, and midnight may fall between them.
        // 23:59:59.999 and 00:00:00.001 are almost a day apart as times of day, so the comparison
        // is waived when the dates differ.
        QVERIFY(std::abs(ours.time().msecsTo(toolkit.time())) < 1000 ||
                ours.date() != toolkit.date());
    }
    // With TZ unset the zone comes from the system's file, and zoneFile() has to follow the
    // variable as it stands now, since no reload comes before the check.
    qunsetenv("TZ");
    QCOMPARE(wallclock::zoneFile(), QByteArray("/etc/localtime"));
}

// Takes a watch on a symbolic link through the ways a zone can change: its target rewritten, the
// link replaced, removed and made again. The counter is not reset between steps, so a surplus
// report from one step upsets a later count.
void PlatformTest::zoneWatchReportsChanges() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zoneA = dir.filePath(QStringLiteral("zoneA"));
    const QString zoneB = dir.filePath(QStringLiteral("zoneB"));
    const QString link = dir.filePath(QStringLiteral("localtime"));
    QVERIFY(files::putBytes(zoneA, "A"));
    QVERIFY(files::putBytes(zoneB, "B"));
    QVERIFY(QFile::link(zoneA, link));
    int reports = 0;
    // The callback holds a reference to reports, which is declared first and so outlives the
    // watch.
    wallclock::ZoneWatch watch(QFile::encodeName(link), [&reports] { ++reports; });
    QVERIFY(watch.active());
    // Nothing comes of a change the watch must ignore: a short wait cannot fail wrongly.
    const auto quiet = [&reports](int expected) {
        // qWait runs the event loop, so notifications still on their way are delivered before the
        // count is checked. A failed QCOMPARE in here returns only from the lambda: the failure is
        // recorded, but the test goes on.
        QTest::qWait(200);
        QCOMPARE(reports, expected);
    };

    // A change to another file in the directory of the link is not a change of zone.
    QVERIFY(files::putBytes(dir.filePath(QStringLiteral("other")), "x"));
    quiet(0);
    QVERIFY(files::putBytes(zoneA, "A2"));  // written in place, through the link
    QTRY_COMPARE(reports, 1);
    QVERIFY(files::putBytes(zoneA, "A3"));  // and again: the watch stays on the same file
    QTRY_COMPARE(reports, 2);

    // A new link renamed over the old one, as zone tools do.
    const QString fresh = dir.filePath(QStringLiteral("localtime.new"));
    QVERIFY(QFile::link(zoneB, fresh));
    // The C function replaces an existing name in one step and acts on the link itself, not its
    // target. QFile::rename refuses when the new name already exists.
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) ==
            0);
    QTRY_COMPARE(reports, 3);
    QVERIFY(files::putBytes(zoneA, "A4"));  // no longer the zone
    quiet(3);
    QVERIFY(files::putBytes(zoneB, "B2"));  // the zone it names now
    QTRY_COMPARE(reports, 4);

    // Removing the link counts as a change too. The watch has to outlive it, because the link made
    // next must be reported as well.
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE(reports, 5);
    QVERIFY(QFile::link(zoneA, link));
    QTRY_COMPARE(reports, 6);

    // With no directory to watch, the object can still be created, and active() is how the caller
    // learns that no reports will come.
    const wallclock::ZoneWatch nowhere("/no/such/directory/localtime", [] {});
    QVERIFY(!nowhere.active());
}

// Without a directory argument LinuxSystem reads the real /proc, so this test needs a running
// Linux and can only check how the figures relate, not their values.
void PlatformTest::machineProcByDefault() {
    LinuxSystem system;
    QVERIFY(system.GetFreeSpace(0) > 0);
    QVERIFY(system.totalMemory() >= system.GetFreeSpace(0));
    // As many processors as /proc/stat has lines for, which its first line adds up.
    QFile stat(QStringLiteral("/proc/stat"));
    QVERIFY(stat.open(QIODevice::ReadOnly | QIODevice::Text));
    int lines = 0;
    // Each comparison adds 0 or 1. The first line has a blank after "cpu" and is left out, while
    // "cpu0", "cpu1" and so on have a digit there. The length is tested before the fourth
    // character is read.
    for (const QByteArray& line : stat.readAll().split('\n'))
        lines += line.startsWith("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9';
    QCOMPARE(system.processorCount(), lines);
}

void PlatformTest::checkBoxClicks() {
    CheckBox box(QStringLiteral("Box"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy clicks(&box, &QCheckBox::clicked);
    // The values of the control are 0 unchecked, 1 checked and 2 greyed. Qt numbers its states
    // differently, with PartiallyChecked as 1 and Checked as 2, so a value cannot simply be cast
    // to a state.
    box.setValue(2);
    QCOMPARE(box.checkState(), Qt::PartiallyChecked);
    QCOMPARE(clicks.count(), 0);  // a change made by code is not a click
    // Starting from greyed, the clicks must give 1, 0, 1, 0. A plain three-state QCheckBox would
    // go from unchecked to greyed, so the order of the states is the control's own.
    const int expected[] = {1, 0, 1, 0};
    for (const int after : expected) {
        // The point is near the left edge at half height, where the box itself is drawn.
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
        QCOMPARE(box.value(), after);  // greyed goes to checked, then it only toggles
    }
    QCOMPARE(clicks.count(), 4);
    // A value outside 0 to 2 is taken as 0, not cut to the nearest allowed one.
    box.setValue(7);
    QCOMPARE(box.value(), 0);
}

// Only a single digit 0, 1 or 2, with or without blanks around it, counts. All other text gives 0,
// even "01", which a number parser would read as 1.
void PlatformTest::checkBoxFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("blanks around") << " 1\t" << 1;
    QTest::newRow("missing key") << " " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("7") << "7" << 0;
    QTest::newRow("-1") << "-1" << 0;
    QTest::newRow("leading zero") << "01" << 0;
    // Three hundred digits are far more than an int can hold, and the answer must still be 0.
    QTest::newRow("long") << QString(300, u'1') << 0;
}

void PlatformTest::checkBoxFromText() {
    QFETCH(QString, text);
    QTEST(CheckBox::fromText(text), "value");
}

// One pixel is 15 twips, so 1335 x 255 twips make 89 x 17 pixels.
void PlatformTest::twipsRects_data() {
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("gauge panel") << QRect(0, 0, 1335, 255) << QRect(0, 0, 89, 17);
    // The first panel covers columns 0 to 88 and this one starts at 1320 / 15 = 88, so the two
    // share one column of pixels.
    QTest::newRow("overlapping neighbour") << QRect(1320, 0, 1335, 255) << QRect(88, 0, 89, 17);
    QTest::newRow("fraction of a pixel") << QRect(60, 30, 1245, 225) << QRect(4, 2, 83, 15);
    QTest::newRow("panel band") << QRect(0, 3825, 6135, 495) << QRect(0, 255, 409, 33);
}

void PlatformTest::twipsRects() {
    QFETCH(QRect, twips);
    QTEST(twips::rect(twips.x(), twips.y(), twips.width(), twips.height()), "pixels");
}

// The columns are the 12-hour time without and with a leading zero, the 24-hour time with seconds,
// and the date. Hour 0 is written as 12 AM and hour 12 as 12 PM.
void PlatformTest::timeFormats_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("hMm");
    QTest::addColumn<QString>("hhMm");
    QTest::addColumn<QString>("hhMmSs");
    QTest::addColumn<QString>("date");
    QTest::newRow("evening") << QDateTime(QDate(1996, 1, 5), QTime(19, 5, 9)) << "7:05 PM"
                             << "07:05 PM"
                             << "19:05:09"
                             << "Jan 5, 1996";
    QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 20), QTime(0, 0, 0)) << "12:00 AM"
                              << "12:00 AM"
                              << "00:00:00"
                              << "Dec 20, 2026";
    QTest::newRow("noon") << QDateTime(QDate(2000, 5, 31), QTime(12, 30, 59)) << "12:30 PM"
                          << "12:30 PM"
                          << "12:30:59"
                          << "May 31, 2000";
    QTest::newRow("morning") << QDateTime(QDate(1999, 9, 9), QTime(9, 0, 0)) << "9:00 AM"
                             << "09:00 AM"
                             << "09:00:00"
                             << "Sep 9, 1999";
}

void PlatformTest::timeFormats() {
    QFETCH(QDateTime, when);
    // The patterns are English whatever the locale; a failed row must not leave it German.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    // German is a locale in which a leak would show: its short names for May and December differ
    // from the English ones in the rows. The guard above has to be made first, as it stores the
    // default locale at that moment.
    QLocale::setDefault(QLocale(QLocale::German));
    QTEST(timefmt::hMmAmPm(when.time()), "hMm");
    QTEST(timefmt::hhMmAmPm(when.time()), "hhMm");
    QTEST(timefmt::hhMmSs(when.time()), "hhMmSs");
    QTEST(timefmt::mmmDYyyy(when.date()), "date");
}

// With AM or PM the hour must be 1 to 12, so 13 PM and 00:10 AM are refused. Without either the
// text is read as a 24-hour time.
void PlatformTest::parseTimeOfDay_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");  // null: not a time
    QTest::newRow("pm") << "07:30 PM" << QTime(19, 30);
    QTest::newRow("am") << "07:30 AM" << QTime(7, 30);
    QTest::newRow("12 AM is midnight") << "12:00 AM" << QTime(0, 0);
    QTest::newRow("12 PM is noon") << "12:00 PM" << QTime(12, 0);
    QTest::newRow("lower case") << "01:05 pm" << QTime(13, 5);
    QTest::newRow("24-hour") << "19:30" << QTime(19, 30);
    QTest::newRow("13 PM") << "13:00 PM" << QTime();
    QTest::newRow("0 AM") << "00:10 AM" << QTime();
    QTest::newRow("minute 60") << "07:60 AM" << QTime();
    QTest::newRow("prompts") << "07:5_ __" << QTime();
    QTest::newRow("missing key") << " " << QTime();
    QTest::newRow("empty") << "" << QTime();
    QTest::newRow("letters") << "07:30 XY" << QTime();
}

void PlatformTest::parseTimeOfDay() {
    QFETCH(QString, text);
    QFETCH(QTime, time);
    const auto parsed = timefmt::parseTimeOfDay(text);
    // An invalid QTime in the row stands for "no result", so one column holds both the expected
    // time and whether there is one.
    QCOMPARE(parsed.has_value(), time.isValid());
    if (parsed) QCOMPARE(*parsed, time);
}

// The edge takes one pixel on each side, which leaves 87 of the 89 for the fill. At 50 % that is
// 87 * 50 / 100 = 43 pixels, columns 1 to 43, so the pixel at 5 is red and the one at 80 still has
// the grey background.
void PlatformTest::fillPanelFillsFromTheLeft() {
    FillPanel panel;
    panel.resize(89, 17);
    panel.setFillColor(QColor(255, 0, 0));
    panel.setFillPercent(50);
    const QRect r = panel.fillRect();
    QCOMPARE(r.left(), 1);
    QCOMPARE(r.width(), 87 * 50 / 100);
    const QImage image = panel.grab().toImage();
    QCOMPARE(image.pixelColor(5, 8), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(80, 8), QColor(192, 192, 192));
    // Percentages outside 0 to 100 are cut to the nearer limit, so the fill can neither pass the
    // edge nor get a negative width.
    panel.setFillPercent(150);
    QCOMPARE(panel.fillPercent(), 100);
    panel.setFillPercent(-3);
    QCOMPARE(panel.fillPercent(), 0);
    QCOMPARE(panel.fillRect().width(), 0);
}

// The label lies over most of the panel and would receive the clicks there. Each click on it must
// reach the panel exactly once.
void PlatformTest::clickOnCaptionIsClickOnPanel() {
    QWidget window;
    // The window owns the panel and the panel owns the label, so both are deleted along with the
    // window.
    auto* panel = new FillPanel(&window);
    panel->setGeometry(0, 0, 89, 17);
    auto* label = new Label(QStringLiteral("GDI - 45%"), panel, Qt::AlignCenter);
    label->setGeometry(4, 2, 83, 15);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(panel, &FillPanel::clicked);
    // Through the window, so the click lands on whatever widget is under the pointer.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40, 8));
    QCOMPARE(clicks.count(), 1);
    // The point 2,1 lies outside the label, which starts at 4,2, so this click meets the panel
    // directly.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(2, 1));
    QCOMPARE(clicks.count(), 2);
}

void PlatformTest::labelShowsMarkupAsTyped() {
    Label label(QStringLiteral("<b>bold</b> &amp;"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral("<b>bold</b> &amp;"));
}

// The expected column is the answer that Enter gives, which depends on the default button of each
// style.
void PlatformTest::messageBoxesArePlainText_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("expected");
    QTest::newRow("write error") << MsgStyle::OkOnly << "" << int(QMessageBox::NoIcon)
                                 << MsgResult::Ok;
    QTest::newRow("alarm") << MsgStyle::Information << "Alarm 1" << int(QMessageBox::Information)
                           << MsgResult::Ok;
    QTest::newRow("question") << MsgStyle::YesNoStopDefaultNo << "Exit Windows?"
                              << int(QMessageBox::Critical) << MsgResult::No;
}

void PlatformTest::messageBoxesArePlainText() {
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, icon);
    FakeSystem system;
    QtDialogs dialogs(system);
    const QString text = QStringLiteral("It is 07:30 AM.  <b>not bold</b>");
    // What the box showed is noted and checked once it is closed, so a failed check cannot
    // leave a modal box waiting for the test's timeout.
    struct Seen {
        Qt::TextFormat format;
        QString text;
        QString title;
        int icon;
    };
    std::optional<Seen> seen;
    // MsgBox does not return until the box is closed, so the closing has to be arranged
    // beforehand. The timer fires in the event loop that the box runs, when the box is already the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // The values are copied, since the box may no longer exist when MsgBox has returned.
        seen = Seen{box->textFormat(), box->text(), box->windowTitle(), int(box->icon())};
        // Enter takes the default button: No for the questions.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTEST(dialogs.MsgBox(text, style, title), "expected");
    // Empty if the timer found no modal message box, in which case there is nothing to compare.
    QVERIFY(seen);
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->text, text);
    // A box called without a title shows the program's name and version instead.
    QCOMPARE(seen->title, title.isEmpty() ? QStringLiteral("Vornell v2.1") : title);
    QCOMPARE(seen->icon, icon);
}

void PlatformTest::messageBoxCoversItsTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("widened");  // the title, not the text, sets the width
    QTest::newRow("alarm, empty message") << "Alarm 3"
                                          << "It is 07:30 AM.  " << MsgStyle::Information << true;
    QTest::newRow("alarm, long message")
        << "Alarm 3"
        << "It is 07:30 AM.  Take the bread out of the oven, then call the bakery about Saturday"
        << MsgStyle::Information << false;
    QTest::newRow("long title, short text") << "Alarm 3 of the early shift"
                                            << "It is 07:30 AM.  " << MsgStyle::Information << true;
    QTest::newRow("write error") << ""
                                 << "An error occured while writing to VORNELL.INI"
                                 << MsgStyle::OkOnly << false;
    QTest::newRow("question") << "Restart Windows?"
                              << "Are you sure you want to restart Windows?"
                              << MsgStyle::YesNoStopDefaultNo << false;
}

// Measures the same message twice, in a plain QMessageBox and in the one QtDialogs shows, and
// compares the widths. Icon, buttons, text format and font of the plain box must match, or the
// exact comparison at the end means nothing.
void PlatformTest::messageBoxCoversItsTitle() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(bool, widened);
    const QFont appFont = QApplication::font();
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(appFont); });
    QApplication::setFont(style::sans(8.25));  // as the program sets it
    // The width the box would have on its own, sized by its text.
    const auto icon = style == MsgStyle::OkOnly        ? QMessageBox::NoIcon
                      : style == MsgStyle::Information ? QMessageBox::Information
                                                       : QMessageBox::Critical;
    QMessageBox plain(icon, QString(), text,
                      style == MsgStyle::YesNoStopDefaultNo ? QMessageBox::Yes | QMessageBox::No
                                                            : QMessageBox::Ok);
    plain.setTextFormat(Qt::PlainText);
    // The box is shown because only then is its final width laid out.
    plain.show();
    const int textWidth = plain.width();
    plain.hide();

    FakeSystem system;
    QtDialogs dialogs(system);
    int width = 0;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->width();
        shownTitle = box->windowTitle();
        // Escape stands for the only button, or for No where there are two. The result is not used
        // here.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dialogs.MsgBox(text, style, title);
    // Still 0 if the timer found no box to measure.
    QVERIFY(width > 0);
    // The title in bold, in the program's title-bar font and in openbox's default (sans 8
    // bold), and what openbox's frame takes besides it: window icon, three boxes, edges.
    const int openboxFrame = 110;
    QFont programFont = QApplication::font("QMdiSubWindowTitleBar");
    programFont.setBold(true);
    QFont openboxFont(QStringLiteral("sans"), 8, QFont::Bold);
    // The width has to suffice for both fonts, since either may draw the title. The title measured
    // is the one shown, because an empty title has been replaced by then.
    for (const QFont& font : {programFont, openboxFont}) {
        const int titleWidth = QFontMetrics(font).horizontalAdvance(shownTitle);
        QVERIFY2(width >= titleWidth + openboxFrame,
                 qPrintable(QStringLiteral("%1 px wide for a title of %2 px in %3")
                                .arg(width)
                                .arg(titleWidth)
                                .arg(font.family())));
    }
    // A text that already covers the title keeps the box at its own width.
    if (widened)
        QVERIFY(width > textWidth);
    else
        QCOMPARE(width, textWidth);
}

// The areas are in twips: 9600 x 7200 is 640 x 480 pixels. In the second row the area starts 30
// pixels down and its centre is at y = 254, against 239 for the whole screen. In the third it
// starts 80 pixels in, with the centre at x = 359 instead of 319. Centring on the whole screen
// would therefore fail both.
void PlatformTest::messageBoxCentredOnTheWorkArea_data() {
    QTest::addColumn<QRect>("areaTwips");
    QTest::addColumn<int>("style");
    QTest::newRow("alarm, work area at the origin")
        << QRect(0, 0, 9600, 7200) << MsgStyle::Information;
    QTest::newRow("question, below a bar at the top")
        << QRect(0, 450, 9600, 6750) << MsgStyle::YesNoStopDefaultNo;
    QTest::newRow("write error, beside a bar on the left")
        << QRect(1200, 0, 8400, 7200) << MsgStyle::OkOnly;
}

void PlatformTest::messageBoxCentredOnTheWorkArea() {
    QFETCH(QRect, areaTwips);
    QFETCH(int, style);
    FakeSystem system;
    // Set before the box is shown, as its position is worked out from this area.
    system.screen = areaTwips;
    QtDialogs dialogs(system);
    QRect shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = box->frameGeometry();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dialogs.MsgBox(QStringLiteral("Are you sure you want to exit Windows?"), style,
                   QStringLiteral("Exit Windows?"));
    // Stays a null rectangle, which is not valid, if no box was found.
    QVERIFY(shown.isValid());
    // No window manager frames it here: the outer frame is the box itself.
    const QRect area(twips::point(areaTwips.x(), areaTwips.y()),
                     twips::size(areaTwips.width(), areaTwips.height()));
    const QPoint offCentre = shown.center() - area.center();
    // One pixel off is allowed: a box of odd width has no exact middle in an area of even width,
    // and QRect::center() rounds to whole pixels.
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("box %1,%2 %3x%4 on the work area %5,%6 %7x%8")
                            .arg(shown.x())
                            .arg(shown.y())
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())));
}

// Supplies main(), which creates the QApplication that the widgets, fonts and event loops above
// need. The moc output is included after it because a class with Q_OBJECT that is declared in a
// .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
