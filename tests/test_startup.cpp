// The start-up sequence on whatever the settings file holds.
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"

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
    void anyFileContentStartsUp_data();
    void anyFileContentStartsUp();
};

void StartupTest::panelLoadedTwiceOnlyGaugeVisible() {
    TestProgram p;
    p.reg().startUp();
    const auto& keys = p.system.readKeys;
    QCOMPARE(std::count(keys.begin(), keys.end(), QStringLiteral("AlwaysOnTop")), 2);
    // Panel, then the four editors, then the gauge window's load and activation.
    QCOMPARE(keys[9], QStringLiteral("Alarm1Time"));
    QCOMPARE(keys[18], QStringLiteral("Alarm4Time"));
    QCOMPARE(keys[21], QStringLiteral("AlwaysOnTop"));
    QCOMPARE(p.reg().settings().path(), p.system.settingsPath());
    TestProgram::settle();
    QVERIFY(p.gauge().isVisible());
    for (WindowId id :
         {WindowId::Form2, WindowId::Form3, WindowId::Form4, WindowId::Form5, WindowId::Form6})
        QVERIFY(!p.reg().window(id).isVisible());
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
    QTest::newRow("2") << QByteArray("2") << false;
}

void StartupTest::alwaysOnTopAppliedWithoutUserAction() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, topmost);
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nAlwaysOnTop=" + stored + "\n");
    p.reg().startUp();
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
    QVERIFY(p.gauge().Timer1);
    QCOMPARE(p.panel().Check2->value(), 1);  // the stored options still apply
    QCOMPARE(p.system.settingsFile(), QByteArray("[Options]\nShowDateAndTime=1\n"));
}

void StartupTest::editorsCentredOnce() {
    TestProgram p;
    p.system.screen = QSize(15360, 11520);
    p.reg().startUp();
    for (int n = 1; n <= 4; ++n) {
        AlarmEditor& e = p.editor(n);
        const QSize outer = p.reg().outerSizeTwips(e);
        QCOMPARE(e.pos(), QPoint(twips::toPixels(7680 - outer.width() / 2),
                                 twips::toPixels(5760 - outer.height() / 2)));
    }
}

void StartupTest::anyFileContentStartsUp_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("blank values") << QByteArray("[Options]\nAlwaysOnTop= \nEnableAlarm=\n");
    QTest::newRow("words and numbers") << QByteArray(
        "[Options]\nAlwaysOnTop=abc\nShowDateAndTime=7\nEnableAlarm=-1\n"
        "HourlyChime=99999999999999999999\n[View]\nShowOnTop=1.5\n");
    QByteArray longValue = "[Options]\nEnableAlarm=" + QByteArray(300, '1') + "\n";
    QTest::newRow("300 characters") << longValue;
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary.append(char((i * 131 + 7) % 256));
    QTest::newRow("binary") << binary;
    QTest::newRow("binary in values") << QByteArray(
        "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Time=\x00\x01\xfe\n"
        "Alarm1Message=\xc3\x28\xff\nAlarm1Enabled=\x80\n",
        67);
}

void StartupTest::anyFileContentStartsUp() {
    QFETCH(QByteArray, file);
    TestProgram p;
    p.system.writeSettingsFile(file);
    p.reg().startUp();
    TestProgram::settle();
    QVERIFY(p.gauge().isVisible());
    ControlPanel& c = p.panel();
    for (CheckBox* box : {c.Check1, c.Check2, c.Check3, c.Check4, c.Check5, c.Check6})
        QVERIFY(box->value() >= 0 && box->value() <= 2);
    p.gauge().onTick();
    for (int n = 1; n <= 4; ++n) QVERIFY(p.editor(n).Check1->value() <= 2);
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
