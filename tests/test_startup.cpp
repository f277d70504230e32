// The start-up sequence: what it reads, writes back, shows and centres.
#include <QtTest>

#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/SecondTimer.h"

// Starts the program afresh in each test and checks what that does to the settings, the windows
// and the message dialogs. A test builds its own TestProgram, prepares the settings file, its
// write protection or the screen size where it needs them, and only then calls startUp(), since
// the sequence takes these in as it runs. The results are read back through reg(), the windows and
// the calls that the system object recorded.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void panelLoadedTwiceOnlyGaugeVisible();
    void noFileCreatesFiveKeys();
    void alwaysOnTopAppliedWithoutUserAction_data();
    void alwaysOnTopAppliedWithoutUserAction();
    void greyedValueComesBack();
    void readOnlyFileFiveMessagesProgramRuns();
    void editorsCentredOnce();
};

void StartupTest::panelLoadedTwiceOnlyGaugeVisible() {
    TestProgram p;
    p.reg().startUp();
    const auto& keys = p.system.readKeys;
    QCOMPARE(std::count(keys.begin(), keys.end(), QStringLiteral("AlwaysOnTop")), 2);
    // Panel, then the four editors, then the gauge window's load and activation.
    QCOMPARE(keys[9], QStringLiteral("Alarm1Time"));
    // Positions count from zero. From 9 up to 18 lie three editors, at three reads apiece; the
    // fourth ends at 20, and the gauge window's first read is 21.
    QCOMPARE(keys[18], QStringLiteral("Alarm4Time"));
    QCOMPARE(keys[21], QStringLiteral("AlwaysOnTop"));
    QCOMPARE(p.reg().settings().path(), p.system.settingsPath());
    TestProgram::settle();
    QVERIFY(p.gauge().isVisible());
    for (WindowId id :
         {WindowId::Form2, WindowId::Form3, WindowId::Form4, WindowId::Form5, WindowId::Form6})
        QVERIFY(!p.reg().window(id).isVisible());
    // Hidden is enough for the five windows above, but this one must not have been created.
    QVERIFY(!p.reg().exists(WindowId::aboutbox));
    QCOMPARE(p.reg().activeWindow(), WindowId::Form1);
}

void StartupTest::noFileCreatesFiveKeys() {
    TestProgram p;
    QVERIFY(!QFile::exists(p.system.settingsPath()));
    p.reg().startUp();
    Settings& s = p.reg().settings();
    for (const auto& [section, key] : {std::pair{u"Options", u"AlwaysOnTop"},
                                       {u"Options", u"ShowDateAndTime"},
                                       {u"Options", u"EnableAlarm"},
                                       {u"Options", u"HourlyChime"},
                                       {u"View", u"ShowOnTop"}})
        QCOMPARE(s.read(section, key), QStringLiteral("0"));
    QVERIFY(!p.system.settingsFile().contains("[Alarms]"));
    QVERIFY(p.dialogs.shown.empty());
}

void StartupTest::alwaysOnTopAppliedWithoutUserAction_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("topmost");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    // Only 1 means topmost; the greyed value 2 counts as off.
    QTest::newRow("2") << QByteArray("2") << false;
}

void StartupTest::alwaysOnTopAppliedWithoutUserAction() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, topmost);
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nAlwaysOnTop=" + stored + "\n");
    p.reg().startUp();
    // Comparing the whole list also demands exactly one call: a repeated call with the same value
    // would fail.
    QCOMPARE(p.system.topmostCalls, std::vector<bool>{topmost});
}

void StartupTest::greyedValueComesBack() {
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nHourlyChime=2\n[View]\nShowOnTop=2\n");
    p.reg().startUp();
    QCOMPARE(p.reg().settings().read(u"Options", u"HourlyChime"), QStringLiteral("2"));
    QCOMPARE(p.reg().settings().read(u"View", u"ShowOnTop"), QStringLiteral("2"));
    QCOMPARE(p.panel().Check4->value(), 2);
    QCOMPARE(p.panel().Check6->value(), 0);
}

void StartupTest::readOnlyFileFiveMessagesProgramRuns() {
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nShowDateAndTime=1\n");
    p.makeSettingsReadOnly();
    p.reg().startUp();
    QCOMPARE(p.writeErrors(), 5);
    TestProgram::settle();
    QVERIFY(p.gauge().isVisible());
    QVERIFY(p.gauge().Timer1->isActive());
    QCOMPARE(p.panel().Check2->value(), 1);  // the stored options still apply
    // Byte for byte as written above, so none of the failed writes left a partial change.
    QCOMPARE(p.system.settingsFile(), QByteArray("[Options]\nShowDateAndTime=1\n"));
}

void StartupTest::editorsCentredOnce() {
    TestProgram p;
    // The screen is given in twips: 1024 x 768 pixels at 15 twips each. An editor's left edge is
    // 5663 / 15 = 377.5 and its top 4748 / 15 = 316.5, and both round up; truncating would give
    // 377 and 316.
    p.system.screen = QRect(0, 0, 15360, 11520);
    p.reg().startUp();
    // 4035 x 2025 twips, not yet framed: 7680 - 2017 and 5760 - 1012 twips, rounded to pixels.
    for (int n = 1; n <= 4; ++n) QCOMPARE(p.editor(n).pos(), QPoint(378, 317));
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
