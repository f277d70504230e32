// A day of ticks, then ten thousand trips through every window, as a long-running session:
// each alarm fires once, each hour chimes once, nothing leaks, no object is left behind. And a
// thousand openings of the control panel, each painted, that leave the heap as it was.
#include <QAction>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>
#include <cstddef>
#include <map>

#include "LiveObjects.h"
#include "support/TestProgram.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/SecondTimer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VORNELL_LEAK_CHECK 1
// The sanitizer's allocator interface; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

constexpr int kDaySeconds = 24 * 60 * 60;
// A full run's window cycles; VORNELL_SOAK_CYCLES asks for fewer, as the quick dev run does.
constexpr int kCycles = 10000;
// QTimer::singleShot objects of a shown window live this long after the window is gone.
constexpr int kLongestWindowTimerMs = 400;

struct Alarm {
    QTime at;
    const char* message;
};
// The first and last minute of the day, one on the hour (chime and alarm in one tick), one
// between.
const Alarm kAlarms[4] = {{QTime(0, 0), "midnight"},
                          {QTime(9, 0), "on the hour"},
                          {QTime(13, 30), "afternoon"},
                          {QTime(23, 59), "last minute"}};

// The cycles asked for, or 0 when VORNELL_SOAK_CYCLES is set to anything but a whole number of
// at least 2 (one cycle alone would compare the live objects with themselves).
int cyclesAskedFor() {
    if (!qEnvironmentVariableIsSet("VORNELL_SOAK_CYCLES")) return kCycles;
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VORNELL_SOAK_CYCLES", &ok);
    return ok && n >= 2 ? n : 0;
}

QByteArray settingsFile() {
    QByteArray file =
        "[Options]\nAlwaysOnTop=0\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=1\n"
        "[View]\nShowOnTop=0\n[Alarms]\n";
    for (int n = 1; n <= 4; ++n) {
        const Alarm& a = kAlarms[n - 1];
        file += QStringLiteral("Alarm%1Time=%2\nAlarm%1Message=%3\nAlarm%1Enabled=1\n")
                    .arg(n)
                    .arg(a.at.toString(QStringLiteral("hh:mm AP")), QLatin1String(a.message))
                    .toUtf8();
    }
    return file;
}

// Lets pending window timers expire and deferred deletes run, so only kept objects remain.
qsizetype quietCount() {
    QTest::qWait(kLongestWindowTimerMs + 100);
    TestProgram::settle();
    return liveobjects::count();
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns on every raise(); thousands of those would drown the figures.
void dropPlatformLimits(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(u"This plugin does not support")) return;
    previousHandler(type, context, text);
}

bool leakDetectionOn() {
#ifdef VORNELL_LEAK_CHECK
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    return !options.contains("detect_leaks=0") && !options.contains("detect_leaks=false");
#else
    return false;
#endif
}

// One trip as a user makes it: a gauge click shows the panel; its Alarms menu leads into each
// editor in turn, whose OK or Cancel brings back a fresh panel; then the about box and the
// panel's OK; then a tick. Deferred deletes run at the end. Empty when all went well.
QString cycle(TestProgram& p, int i) {
    WindowRegistry& reg = p.reg();
    const auto panelShownActive = [&] {
        return reg.exists(WindowId::Form2) && p.panel().isVisible() &&
               reg.activeWindow() == WindowId::Form2;
    };

    emit p.gauge().Panel3D2->clicked();
    if (!panelShownActive()) return QStringLiteral("gauge click showed no active panel");

    for (int n = 1; n <= 4; ++n) {
        const WindowId id = static_cast<WindowId>(int(WindowId::Form3) + n - 1);
        p.panel().alarmMark(n)->trigger();
        if (reg.exists(WindowId::Form2) || !p.editor(n).isVisible() || reg.activeWindow() != id)
            return QStringLiteral("Alarm %1 item did not swap panel for editor").arg(n);
        AlarmEditor& editor = p.editor(n);
        // Every other cycle ends each editor with OK and a new message: a real rewrite.
        if (i % 2 == 0) {
            editor.Text1->setText(QStringLiteral("cycle %1").arg(i));
            editor.Command1->click();
        } else {
            editor.Text1->setText(QStringLiteral("dropped"));
            editor.Command2->click();
        }
        if (reg.exists(id) || !panelShownActive())
            return QStringLiteral("editor %1 did not go back to the panel").arg(n);
    }

    p.panel().mnuAbout->trigger();
    if (!reg.aboutbox().isVisible() || p.panel().isEnabled())
        return QStringLiteral("about box not shown over a disabled panel");
    reg.aboutbox().Command1->click();
    if (reg.exists(WindowId::aboutbox) || !panelShownActive() || !p.panel().isEnabled())
        return QStringLiteral("about OK did not bring back the panel");

    p.panel().Command1->click();
    if (reg.exists(WindowId::Form2)) return QStringLiteral("panel OK did not close the panel");
    TestProgram::settle();
    if (reg.activeWindow() != WindowId::Form1 || !reg.exists(WindowId::Form2))
        return QStringLiteral("the gauge window was not activated after the panel closed");

    // The tick refers to the editors again and so builds the one just closed.
    p.gauge().onTick();
    p.system.advance(1);
    return {};
}

// The bytes the program has allocated and not freed: unlike the resident size, not moved by the
// pages the allocator keeps after a free. glibc's figure still counts the blocks its per-thread
// caches hold, some 100 KB more over the first hundred openings.
std::size_t heapInUse() {
#ifdef VORNELL_LEAK_CHECK
    // The sanitizer's allocator serves every allocation, so glibc's figures would stand still;
    // its own count leaves out its red zones and the quarantine of freed blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Runs the event loop until w has been painted, or for at most ms.
bool paintedWithin(QWidget& w, int ms) {
    struct PaintSeen : QObject {
        QEventLoop loop;
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                painted = true;
                loop.quit();
            }
            return false;
        }
    } seen;
    w.installEventFilter(&seen);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &seen.loop, &QEventLoop::quit);
    deadline.start(ms);
    seen.loop.exec();
    w.removeEventFilter(&seen);
    return seen.painted;
}

// Opens the panel as a gauge click does, lets it paint its OK button and closes it with OK.
QString reopenPanel(TestProgram& p) {
    emit p.gauge().Panel3D2->clicked();
    if (!p.reg().exists(WindowId::Form2) || !p.panel().isVisible())
        return QStringLiteral("gauge click showed no panel");
    QPushButton* ok = p.panel().Command1;
    if (!paintedWithin(*ok, 5000)) return QStringLiteral("the panel's OK button was never painted");
    ok->click();
    if (p.reg().exists(WindowId::Form2)) return QStringLiteral("the panel outlived its OK");
    // The gauge's activation step then builds the next panel, hidden.
    TestProgram::settle();
    // The fake's records of the calls grow with every opening; the program's own memory is
    // what counts. Cleared, they keep their capacity, so they stop growing after the first.
    p.system.topmostCalls.clear();
    p.system.resourceQueries.clear();
    p.system.readKeys.clear();
    p.system.writtenKeys.clear();
    return {};
}

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(dropPlatformLimits); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void dayOfTicksThenWindowCycles();
    void panelReopeningsKeepTheHeap();
};

void SoakTest::dayOfTicksThenWindowCycles() {
    QVERIFY2(liveobjects::available(), "QtCore offers no object hooks");
    const int cyclesWanted = cyclesAskedFor();
    QVERIFY2(cyclesWanted > 0, "VORNELL_SOAK_CYCLES must be a whole number of at least 2");
    TestProgram p;
    // In memory where the system offers it: the soak is about memory and objects, and
    // thousands of disk syncs would only make it slow.
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/vornell-soak-XXXXXX"));
    if (inMemory.isValid()) p.system.directory = QFile::encodeName(inMemory.path());
    p.system.writeSettingsFile(settingsFile());
    p.system.clock = QDateTime(QDate(2026, 6, 15), QTime(0, 0), QTimeZone::utc());
    p.reg().startUp();
    // Ticks come from the test alone, so every figure below is exact.
    p.gauge().Timer1->stop();
    TestProgram::settle();

    // The day: each second once, from 00:00:00 to 23:59:59.
    std::map<QTime, int> beepsAt;
    std::vector<std::pair<QTime, FakeDialogs::Box>> boxes;
    p.dialogs.opened = [&](const FakeDialogs::Box& box) {
        boxes.emplace_back(p.system.clock.time(), box);
    };
    p.system.beeps = 0;
    int ticks = 0;
    for (; ticks < kDaySeconds; ++ticks) {
        const int before = p.system.beeps;
        p.gauge().onTick();
        // Each box is closed within its second.
        while (p.dialogs.answer()) {
        }
        if (p.system.beeps != before) beepsAt[p.system.clock.time()] = p.system.beeps - before;
        p.system.advance(1);
    }
    QCOMPARE(p.gauge().Label1->text(), QStringLiteral("11:59 PM"));

    std::map<QTime, int> expectedBeeps;
    for (int h = 0; h < 24; ++h) expectedBeeps[QTime(h, 0)] = 1;
    for (const Alarm& a : kAlarms) ++expectedBeeps[a.at];  // the alarm's own beep
    QCOMPARE(beepsAt, expectedBeeps);
    QCOMPARE(p.system.beeps, 24 + 4);
    QCOMPARE(boxes.size(), std::size_t(4));
    for (int n = 1; n <= 4; ++n) {
        const auto& [at, box] = boxes[std::size_t(n - 1)];
        const Alarm& a = kAlarms[n - 1];
        QCOMPARE(at, a.at);
        QCOMPARE(box.title, QStringLiteral("Alarm %1").arg(n));
        QCOMPARE(box.text,
                 QStringLiteral("It is %1.  %2")
                     .arg(a.at.toString(QStringLiteral("hh:mm AP")), QLatin1String(a.message)));
        QCOMPARE(box.style, MsgStyle::Information);
    }
    const int alarmsFired = int(boxes.size());

    // The windows, on a quiet stretch of the next day: no alarm falls within it.
    p.system.clock.setTime(QTime(2, 0, 1));
    p.dialogs.opened = nullptr;
    const qsizetype before = quietCount();
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    int cycles = 0;
    qsizetype afterFirst = 0;
    for (; cycles < cyclesWanted; ++cycles) {
        const QString failure = cycle(p, cycles);
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QStringLiteral("cycle %1: %2").arg(cycles).arg(failure)));
        // No box may open now: checked once it has closed, so the first one ends the run.
        if (p.dialogs.shown.size() != boxes.size())
            QFAIL(qPrintable(QStringLiteral("cycle %1 showed a box: %2")
                                 .arg(cycles)
                                 .arg(p.dialogs.shown.back().text)));
        if (cycles == 0) afterFirst = quietCount();
    }
    const qsizetype after = quietCount();
    const qsizetype widgetsAfter = QApplication::allWidgets().size();
    QCOMPARE(p.dialogs.shown.size(), std::size_t(4));  // no write failed
    // Each editor's last OK is in the file; its later Cancels are not.
    for (int n = 1; n <= 4; ++n) {
        int lastOk = -1;
        for (int i = 0; i < cyclesWanted; ++i)
            if (i % 2 == 0) lastOk = i;
        QCOMPARE(p.reg().settings().read(u"Alarms", QStringLiteral("Alarm%1Message").arg(n)),
                 QStringLiteral("cycle %1").arg(lastOk));
    }

    int leaks = 0;
#ifdef VORNELL_LEAK_CHECK
    if (leakDetectionOn()) leaks = __lsan_do_recoverable_leak_check();
#endif
    const QString leakFigure = leakDetectionOn() ? QString::number(leaks)
                                                 : QStringLiteral("not checked (no LeakSanitizer)");
    // The first cycle may bring Qt's own lazily made globals (the pixmap cache, for one) into
    // being; from then on every cycle must give back all it made.
    qInfo(
        "ticks: %d, alarms fired: %d, open/close cycles: %d, live objects before/after: %lld/%lld, "
        "leaks found: %s",
        ticks, alarmsFired, cycles, qlonglong(afterFirst), qlonglong(after),
        qPrintable(leakFigure));
    qInfo(
        "ticks during the cycles: %d, live objects before any window cycle: %lld, "
        "widgets before/after: %lld/%lld",
        cycles, qlonglong(before), qlonglong(widgetsBefore), qlonglong(widgetsAfter));
    if (after != afterFirst) qInfo("live now: %s", qPrintable(liveobjects::census(15).join(u", ")));
    QCOMPARE(after, afterFirst);
    QCOMPARE(widgetsAfter, widgetsBefore);
#ifdef VORNELL_LEAK_CHECK
    QVERIFY2(leakDetectionOn(), "the soak must run with detect_leaks=1 in sanitizer builds");
    QCOMPARE(leaks, 0);
#endif
}

// Each panel is a new window whose widgets are painted with new palettes; nothing it leaves
// behind may grow with the number of openings, caches included.
void SoakTest::panelReopeningsKeepTheHeap() {
    constexpr int kWarmUp = 5;
    constexpr int kOpenings = 1000;
    constexpr std::size_t kAllowed = 1024 * 1024;
    TestProgram p;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/vornell-soak-XXXXXX"));
    if (inMemory.isValid()) p.system.directory = QFile::encodeName(inMemory.path());
    p.system.writeSettingsFile("[Options]\nAlwaysOnTop=0\n");
    p.reg().startUp();
    p.gauge().Timer1->stop();
    TestProgram::settle();
    // A cache filled to its limit by earlier tests would hide its growth here.
    QPixmapCache::clear();

    std::size_t afterWarmUp = 0;
    for (int i = 0; i < kOpenings; ++i) {
        const QString failure = reopenPanel(p);
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QStringLiteral("opening %1: %2").arg(i).arg(failure)));
        if (i + 1 == kWarmUp) afterWarmUp = heapInUse();
    }
    const std::size_t after = heapInUse();
    const qlonglong grownKib = (qlonglong(after) - qlonglong(afterWarmUp)) / 1024;
    qInfo("heap in use after %d panel openings: %lld KiB, after %d: %lld KiB", kWarmUp,
          qlonglong(afterWarmUp / 1024), kOpenings, qlonglong(after / 1024));
    QVERIFY(p.dialogs.shown.empty());  // no write failed
    QVERIFY2(after <= afterWarmUp + kAllowed,
             qPrintable(QStringLiteral("the heap grew by %1 KiB over %2 openings")
                            .arg(grownKib)
                            .arg(kOpenings - kWarmUp)));
}

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
