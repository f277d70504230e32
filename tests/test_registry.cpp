// Windows created on reference, closed, centred, and the active window.
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"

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
};

void RegistryTest::centring_data() {
    QTest::addColumn<double>("screenFactor");
    QTest::newRow("twice the window: quarter of the screen") << 2.0;
    QTest::newRow("taller than the screen: negative top") << 0.5;
}

void RegistryTest::centring() {
    QFETCH(double, screenFactor);
    TestProgram p;
    AboutBox& about = p.reg().aboutbox();
    const QSize outer = p.reg().outerSizeTwips(about);
    p.system.screen = QSize(int(outer.width() * screenFactor), int(outer.height() * screenFactor));
    p.reg().centre(about);
    const QSize s = p.system.screen;
    QCOMPARE(about.pos(),
             twips::point(s.width() / 2 - outer.width() / 2, s.height() / 2 - outer.height() / 2));
    if (screenFactor == 2.0) {
        QCOMPARE(about.pos(), twips::point(s.width() / 4, s.height() / 4));
    } else {
        QVERIFY(about.y() < 0);
        QVERIFY(about.x() < 0);
    }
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
    const QSize outer = p.reg().outerSizeTwips(panel);
    QCOMPARE(panel.pos(),
             twips::point(9600 / 2 - outer.width() / 2, 7200 / 2 - outer.height() / 2));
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

QTEST_MAIN(RegistryTest)
#include "test_registry.moc"
