// Windows created on reference, closed, centred, and the active window.
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"

Q_DECLARE_METATYPE(WindowId)

class RegistryTest : public QObject {
    Q_OBJECT
private slots:
    void centring_data();
    void centring();
    void centringMissingWindowCreatesItHidden();
    void closedWindowComesBackFromItsDesign();
    void closeEmptiesSlotAtOnce();
    void activationRunsOnShowAndOnReturnFromOwnWindow();
    void closingActiveWindowActivatesGaugeWithoutWindowManager();
    void commandThatShowsAnotherWindowKeepsIt();
    void focusFromOutsideTheProgramRunsNothing();
    void clickBringsTheUserBackWithoutFocusNews();
};

void RegistryTest::centring_data() {
    // Windows not yet framed, so their outer size is their client size: the about box
    // 5310 x 4350 twips, an alarm editor 4035 x 2025.
    QTest::addColumn<WindowId>("window");
    QTest::addColumn<QRect>("screen");  // twips: the work area, position included
    QTest::addColumn<QPoint>("pos");    // pixels
    QTest::newRow("twice the window: a quarter of the screen")
        << WindowId::aboutbox << QRect(0, 0, 10620, 8700) << QPoint(177, 145);
    QTest::newRow("the usual screen")
        << WindowId::aboutbox << QRect(0, 0, 9600, 7200) << QPoint(143, 95);
    // 1327 - 2655 = -1328 and 1087 - 2175 = -1088 twips: -88.53 and -72.53 pixels.
    QTest::newRow("larger than the screen: negative, rounded away from zero")
        << WindowId::aboutbox << QRect(0, 0, 2655, 2175) << QPoint(-89, -73);
    // 4800 - 2017 = 2783 and 3600 - 1012 = 2588 twips: halves rounded down before the
    // difference, so 185.53 and 172.53 pixels.
    QTest::newRow("odd window size")
        << WindowId::Form3 << QRect(0, 0, 9600, 7200) << QPoint(186, 173);
    // 4800 - 2655 = 2145 and 3600 - 2175 = 1425 twips, as for the even screen.
    QTest::newRow("odd screen size")
        << WindowId::aboutbox << QRect(0, 0, 9601, 7201) << QPoint(143, 95);
    // A primary monitor right of another, 1280 pixels in: centred on it, not on the desktop.
    QTest::newRow("primary screen to the right")
        << WindowId::aboutbox << QRect(19200, 0, 9600, 7200) << QPoint(1280 + 143, 95);
    // A panel 30 pixels high along the top: the middle of what is left.
    QTest::newRow("work area below a top panel")
        << WindowId::aboutbox << QRect(0, 450, 9600, 6750) << QPoint(143, 30 + 80);
}

void RegistryTest::centring() {
    QFETCH(WindowId, window);
    QFETCH(QRect, screen);
    TestProgram p;
    Form& w = p.reg().window(window);
    p.system.screen = screen;
    p.reg().centre(w);
    QTEST(w.pos(), "pos");
    QVERIFY(!w.isVisible());
}

void RegistryTest::centringMissingWindowCreatesItHidden() {
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nHourlyChime=1\n");
    QVERIFY(!p.reg().exists(WindowId::Form2));
    p.reg().centre(p.reg().Form2());
    QVERIFY(p.reg().exists(WindowId::Form2));
    ControlPanel& panel = p.panel();
    QVERIFY(!panel.isVisible());
    QCOMPARE(panel.Check4->value(), 1);  // its load step ran
    QCOMPARE(p.notCentred(panel), QString());
}

void RegistryTest::closedWindowComesBackFromItsDesign() {
    TestProgram p;
    p.system.writeSettingsFile("[Options]\nEnableAlarm=1\n");
    ControlPanel& first = p.panel();
    first.Check3->setValue(0);
    first.Label2->setCaption(QStringLiteral("changed"));
    first.Label4->setCaption(QStringLiteral("a hint"));
    p.reg().close(first);
    ControlPanel& again = p.panel();
    QCOMPARE(again.Check3->value(), 1);
    QCOMPARE(again.Label2->text(), QStringLiteral("Label2"));
    QCOMPARE(again.Label4->text(), QString());
    TestProgram::settle();
}

void RegistryTest::closeEmptiesSlotAtOnce() {
    TestProgram p;
    AboutBox& about = p.reg().aboutbox();
    QPointer<AboutBox> old(&about);
    p.reg().show(about);
    p.reg().close(about);
    QVERIFY(!p.reg().exists(WindowId::aboutbox));
    QVERIFY(old);  // deleted later, so a handler closing its own window may finish
    QVERIFY(!old->isVisible());
    TestProgram::settle();
    QVERIFY(!old);
}

void RegistryTest::activationRunsOnShowAndOnReturnFromOwnWindow() {
    TestProgram p;
    GaugeWindow& gauge = p.gauge();
    p.reg().show(gauge);
    QCOMPARE(p.reg().activeWindow(), WindowId::Form1);
    ControlPanel& panel = p.panel();
    p.system.resources[0] = 10;
    p.reg().show(panel);
    QCOMPARE(p.reg().activeWindow(), WindowId::Form2);
    QVERIFY(panel.Label2->text().startsWith(QStringLiteral("Free Sys Resources: 10%")));
    // Showing it again while active runs nothing.
    p.system.resources[0] = 20;
    p.reg().show(panel);
    QVERIFY(panel.Label2->text().startsWith(QStringLiteral("Free Sys Resources: 10%")));
    p.reg().activate(gauge);
    p.reg().activate(panel);
    QVERIFY(panel.Label2->text().startsWith(QStringLiteral("Free Sys Resources: 20%")));
}

void RegistryTest::closingActiveWindowActivatesGaugeWithoutWindowManager() {
    TestProgram p;
    p.reg().startUp();
    TestProgram::settle();
    ControlPanel& panel = p.panel();
    p.reg().show(panel);
    p.system.resources[1] = 10;
    p.gauge().onTick();
    QCOMPARE(p.gauge().Panel3D2->fillColor(), QColor(255, 0, 0));
    panel.Check2->setValue(1);
    panel.okCommand();
    TestProgram::settle();
    // The gauge window's activation step ran: two rows, bars green until the next tick.
    QCOMPARE(p.reg().activeWindow(), WindowId::Form1);
    QCOMPARE(p.gauge().Panel3D2->fillColor(), QColor(0, 255, 0));
    QCOMPARE(p.gauge().size(), QSize(twips::toPixels(2902), twips::toPixels(502)));
}

void RegistryTest::commandThatShowsAnotherWindowKeepsIt() {
    TestProgram p;
    p.reg().startUp();
    p.system.writeSettingsFile("[Options]\nEnableAlarm=1\n");
    ControlPanel& panel = p.panel();
    p.reg().show(panel);
    panel.openAlarmEditor(2);
    TestProgram::settle();
    QCOMPARE(p.reg().activeWindow(), WindowId::Form4);
    QVERIFY(p.editor(2).isVisible());
}

void RegistryTest::focusFromOutsideTheProgramRunsNothing() {
    TestProgram p;
    p.reg().startUp();
    ControlPanel& panel = p.panel();
    p.reg().show(panel);
    const QString summary = panel.Label2->text();
    p.system.resources[0] = 1;
    // Another program took the focus and gave it back: the same window, nothing runs.
    QWindow other;
    other.show();
    other.requestActivate();
    QCoreApplication::processEvents();
    panel.activateWindow();
    QCoreApplication::processEvents();
    QCOMPARE(panel.Label2->text(), summary);
    QCOMPARE(p.reg().activeWindow(), WindowId::Form2);
}

void RegistryTest::clickBringsTheUserBackWithoutFocusNews() {
    auto p = TestProgram::started("[Options]\nShowDateAndTime=0\n");
    GaugeWindow& gauge = p->gauge();
    ControlPanel& panel = p->openPanel();
    QCOMPARE(p->reg().activeWindow(), WindowId::Form2);
    // The user changes an option without OK, and the bars are red from a tick.
    panel.Check2->setValue(1);
    p->system.resources[1] = 10;
    gauge.onTick();
    QCOMPARE(gauge.Panel3D2->fillColor(), QColor(255, 0, 0));

    // A press on the strip's date row is the user coming back to it, whether or not any
    // window manager moves the focus: its activation step sizes it and turns the bars green.
    QTest::mousePress(gauge.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(p->reg().activeWindow(), WindowId::Form1);
    QCOMPARE(gauge.Panel3D2->fillColor(), QColor(0, 255, 0));
    QCOMPARE(gauge.size(), twips::size(2902, 502));
    // The release completes the click on a gauge: the panel comes back, as with a window manager.
    QTest::mouseRelease(gauge.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(p->reg().activeWindow(), WindowId::Form2);
}

QTEST_MAIN(RegistryTest)
#include "test_registry.moc"
