// The control panel: load step, hints, click rules, OK, summary, menus and commands.
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Frame.h"
#include "toolkit/Label.h"

namespace {

// The pixels of a part of an image that stand out from its background, the colour most of
// the part has.
std::vector<QPoint> inkIn(const QImage& image, const QRect& rect) {
    // Two passes over the part: the first counts colours to find the background, the second
    // collects what differs from it. The rectangle must hold at least one pixel and lie inside the
    // image, because its corners are used as pixel coordinates unchecked.
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    // The search starts from the top left pixel, and only a strictly higher count replaces it, so
    // that pixel's colour wins a tie with any other.
    QRgb background = image.pixel(rect.topLeft());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    // A pixel is ink when its largest channel difference is over 40, so faint shading is ignored.
    // Against a background of 192, 192, 192, a pixel of 160, 192, 192 differs by 32 and is
    // dropped, while 150, 192, 192 differs by 42 and is kept.
    const auto differs = [background](QRgb c) {
        return qMax(qMax(qAbs(qRed(c) - qRed(background)), qAbs(qGreen(c) - qGreen(background))),
                    qAbs(qBlue(c) - qBlue(background))) > 40;
    };
    // A part of one colour gives an empty list, so callers must check for that before looking for
    // an extreme point.
    std::vector<QPoint> ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (differs(image.pixel(x, y))) ink.emplace_back(x, y);
    return ink;
}

// Delivers a move to the centre of the widget straight to its handler, with no button held. The
// call returns after the event is handled, so a test can check the hint on the next line, and the
// real pointer stays where it is.
void hoverOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(w->rect().center()),
                     w->mapToGlobal(QPointF(w->rect().center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}
}  // namespace

// Each test function makes its own TestProgram, so no settings file, window or recorded call
// carries over to the next one. A function ending in _data only fills the table for the test of
// the same name, which then runs once for each row.
class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void design();
    void loadStep_data();
    void loadStep();
    void hoverHints_data();
    void hoverHints();
    void hintChangesOnlyWhenPointerMoves();
    void onTopAndOnBottomExclusive();
    void enableAlarmsClickEnablesMenuAtOnce();
    void okWritesFiveOptionsInOrderAndCloses();
    void okWithoutChangesRewritesSameValues();
    void enterRunsOk_data();
    void enterRunsOk();
    void readOnlyFileFiveMessagesPanelStillCloses();
    void summaryLines_data();
    void summaryLines();
    void summaryRefreshedOnActivationOnly();
    void labelHoverCopiesText_data();
    void labelHoverCopiesText();
    void alarmMarksFollowFileWhenMenuOpens();
    void alarmMarksDrawnAsMarkOrNothing_data();
    void alarmMarksDrawnAsMarkOrNothing();
    void alarmItemShowsEditorWhereItStandsAndClosesPanel();
    void aboutDisablesPanelUntilOk();
    void exitClosesEverythingInOrder();
    void restartAsksNothing();
    void frameCaptionOnItsTopLine();
};

void PanelTest::design() {
    // The panel is created here but not opened, so Label2 and Label3 still hold their design
    // texts; opening it would fill in the summary.
    TestProgram p;
    ControlPanel& c = p.panel();
    QCOMPARE(c.windowTitle(), QStringLiteral("Vornell"));
    QVERIFY(!(c.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(c.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!(c.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(c.palette().color(QPalette::Window), QColor(192, 192, 192));
    // The controls' area below the menu bar is the design's, and the bottom band is flush with it.
    QWidget* client = c.Panel3D1->parentWidget();
    // The band starts at 3825 and is 495 high, which adds up to 4320, the full height of the
    // client area. The two sizes have to change together.
    QCOMPARE(client->size(), twips::size(6135, 4320));
    QCOMPARE(c.Panel3D1->geometry(), twips::rect(0, 3825, 6135, 495));
    QCOMPARE(c.Panel3D1->geometry().bottom(), client->height() - 1);
    // The menu bar's height comes on top of the design height, so it takes no room from the
    // controls.
    QCOMPARE(c.height(), client->height() + c.menuBar->sizeHint().height());
    QCOMPARE(c.Check2->geometry(), twips::rect(720, 1200, 2055, 255));
    // Geometry is relative to the parent widget, so a box moved out of its frame would need other
    // coordinates to stay in the same place.
    QCOMPARE(c.Check5->parentWidget(), c.Frame1);
    QCOMPARE(c.Check6->geometry(), twips::rect(180, 780, 1395, 255));
    QCOMPARE(c.Command3->geometry(), twips::rect(4200, 3420, 1695, 315));
    QCOMPARE(c.Label4->geometry(), twips::rect(60, 60, 5715, 225));
    QCOMPARE(c.Label1->text(), QStringLiteral("Vornell version 2.1"));
    QCOMPARE(c.Label2->text(), QStringLiteral("Label2"));
    QCOMPARE(c.Label3->text(), QStringLiteral("Label3"));
    QCOMPARE(c.Check1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(c.Label2->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(c.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    QVERIFY(c.Command1->isDefault());
    QStringList texts;
    for (QAction* a : c.menuBar->actions()) texts << a->text();
    QCOMPARE(texts, (QStringList{"&Alarms", "&Help"}));
    QCOMPARE(c.mnuAl3->text(), QStringLiteral("Alarm &3"));
    QCOMPARE(c.mnuAbout->text(), QStringLiteral("A&bout..."));
    // Tab order: the six boxes, then OK, Exit, Restart.
    QCOMPARE(TestProgram::tabOrder(c.Check1, 9),
             (QList<QWidget*>{c.Check1, c.Check2, c.Check3, c.Check4, c.Check5, c.Check6,
                              c.Command1, c.Command2, c.Command3}));
}

// A box value is 0 for unchecked, 1 for checked and 2 for greyed. Check6 has no key of its own: it
// is 1 when ShowOnTop loads as 0, and 0 when that loads as 1 or 2.
void PanelTest::loadStep_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("boxes");  // Check1 to Check6
    QTest::addColumn<bool>("menuEnabled");
    QTest::addColumn<QList<bool>>("marks");
    QTest::newRow("no file") << QByteArray() << QList<int>{0, 0, 0, 0, 0, 1} << false
                             << QList<bool>{false, false, false, false};
    QTest::newRow("all on") << QByteArray(
                                   "[Options]\nAlwaysOnTop=1\nShowDateAndTime=1\nEnableAlarm=1\n"
                                   "HourlyChime=1\n[View]\nShowOnTop=1\n[Alarms]\nAlarm2Enabled=1\n"
                                   "Alarm4Enabled=1\n")
                            << QList<int>{1, 1, 1, 1, 1, 0} << true
                            << QList<bool>{false, true, false, true};
    // Greyed is kept as 2 in the boxes, yet it counts as on for the Alarms menu and for an alarm's
    // mark. The hover hints and the topmost state treat it the other way, as not on.
    QTest::newRow("greyed") << QByteArray(
                                   "[Options]\nAlwaysOnTop=2\nEnableAlarm=2\n[View]\nShowOnTop=2\n"
                                   "[Alarms]\nAlarm1Enabled=2\n")
                            << QList<int>{2, 0, 2, 0, 2, 0} << true
                            << QList<bool>{true, false, false, false};
    // Numbers outside 0 to 2, text, a blank and stray bytes all load as 0, the same as a missing
    // key. That leaves Check6 at 1, the menu disabled and the alarm unmarked.
    QTest::newRow("garbage")
        << QByteArray(
               "[Options]\nAlwaysOnTop=abc\nShowDateAndTime=7\nEnableAlarm=-1\n"
               "HourlyChime= \n[View]\nShowOnTop=\x01\xff\n[Alarms]\nAlarm1Enabled=yes\n")
        << QList<int>{0, 0, 0, 0, 0, 1} << false << QList<bool>{false, false, false, false};
}

void PanelTest::loadStep() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, boxes);
    QFETCH(QList<bool>, marks);
    TestProgram p;
    // The file has to be in place before the first call of panel(), since the boxes are loaded
    // when the panel is created.
    p.system.writeSettingsFile(file);
    ControlPanel& c = p.panel();
    QCOMPARE(p.reg().settings().path(), p.system.settingsPath());
    QCOMPARE(p.panelBoxes(), boxes);
    // QTEST looks up the column by name itself, which is why menuEnabled is not fetched above.
    QTEST(c.mnuAlarms->menuAction()->isEnabled(), "menuEnabled");
    const QList<bool> shown{c.mnuAl1->isChecked(), c.mnuAl2->isChecked(), c.mnuAl3->isChecked(),
                            c.mnuAl4->isChecked()};
    QCOMPARE(shown, marks);
    // Read in the designed order.
    QCOMPARE(p.system.readKeys,
             (std::vector<QString>{"AlwaysOnTop", "ShowDateAndTime", "EnableAlarm", "HourlyChime",
                                   "ShowOnTop", "Alarm1Enabled", "Alarm2Enabled", "Alarm3Enabled",
                                   "Alarm4Enabled"}));
}

// Only the value 1 selects the wording for a box that is on. The greyed rows therefore expect the
// same hint as an unchecked box.
void PanelTest::hoverHints_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("hint");
    QTest::newRow("Always On Top on") << "Check1" << 1 << "Click here to deactivate Always On Top";
    QTest::newRow("Always On Top off") << "Check1" << 0 << "Click here to activate Always On Top";
    QTest::newRow("Always On Top greyed")
        << "Check1" << 2 << "Click here to activate Always On Top";
    QTest::newRow("Date and Time on") << "Check2" << 1 << "Click here to hide Date and Time";
    QTest::newRow("Date and Time off") << "Check2" << 0 << "Click here to show Date and Time";
    QTest::newRow("Alarms on") << "Check3" << 1 << "Click here to Disable Alarms";
    QTest::newRow("Alarms greyed") << "Check3" << 2 << "Click here to Enable Alarms";
    QTest::newRow("Chime on") << "Check4" << 1 << "Click here to disable Hourly Chime";
    QTest::newRow("Chime off") << "Check4" << 0 << "Click here to enable Hourly Chime";
}

void PanelTest::hoverHints() {
    QFETCH(QString, box);
    QFETCH(int, value);
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    QCOMPARE(c.Label4->text(), QString());
    auto* b = c.findChild<CheckBox*>(box);
    // The value is set before the move because the hint is chosen from the box's value when the
    // pointer moves over it.
    b->setValue(value);
    hoverOver(b);
    QTEST(c.Label4->text(), "hint");
    // Over On Top, a frame or a button, the hint stays.
    hoverOver(c.Check5);
    hoverOver(c.Command1);
    QTEST(c.Label4->text(), "hint");
}

// The hint describes the value at the last move, not the current one. Here the value goes from 1
// to 0 by a click while the text still says deactivate, and only the next move turns it into
// activate.
void PanelTest::hintChangesOnlyWhenPointerMoves() {
    auto p = TestProgram::started("[Options]\nAlwaysOnTop=1\n");
    ControlPanel& c = p->openPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    hoverOver(c.Check1);
    QCOMPARE(c.Label4->text(), QStringLiteral("Click here to deactivate Always On Top"));
    // The point near the left edge, halfway down, lands on the box's mark. The click sends a press
    // and a release, so the hint gets no new move to react to.
    QTest::mouseClick(c.Check1, Qt::LeftButton, {}, QPoint(6, c.Check1->height() / 2));
    QCOMPARE(c.Check1->value(), 0);
    QCOMPARE(c.Label4->text(), QStringLiteral("Click here to deactivate Always On Top"));
    hoverOver(c.Check1);
    QCOMPARE(c.Label4->text(), QStringLiteral("Click here to activate Always On Top"));
}

// Follows the pair through three clicks, from 0 and 1 to 1 and 0, back to 0 and 1, then to 0 and
// 0. A click on one box clears the other but never checks it.
void PanelTest::onTopAndOnBottomExclusive() {
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QPoint box(6, c.Check5->height() / 2);
    QCOMPARE(c.Check6->value(), 1);
    QTest::mouseClick(c.Check5, Qt::LeftButton, {}, box);
    QCOMPARE(c.Check5->value(), 1);
    QCOMPARE(c.Check6->value(), 0);
    QTest::mouseClick(c.Check6, Qt::LeftButton, {}, box);
    QCOMPARE(c.Check6->value(), 1);
    QCOMPARE(c.Check5->value(), 0);
    // Clicking the checked one leaves both unchecked; OK stores On Top as 0.
    QTest::mouseClick(c.Check6, Qt::LeftButton, {}, box);
    QCOMPARE(c.Check5->value(), 0);
    QCOMPARE(c.Check6->value(), 0);
    c.okCommand();
    TestProgram::settle();
    QCOMPARE(p->reg().settings().read(u"View", u"ShowOnTop"), QStringLiteral("0"));
    // The panel closed on OK, so this is a new one loaded from the file. Both boxes were
    // unchecked, but only ShowOnTop=0 was stored, and that loads with Check6 checked: the state
    // with neither checked does not survive OK.
    QCOMPARE(p->panel().Check6->value(), 1);
    // Setting a box from code is not a click: the other keeps its value.
    p->panel().Check5->setValue(1);
    QCOMPARE(p->panel().Check6->value(), 1);
}

// The menu follows the box on each click, in both directions, without waiting for OK to store the
// option.
void PanelTest::enableAlarmsClickEnablesMenuAtOnce() {
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QVERIFY(!c.mnuAlarms->menuAction()->isEnabled());
    QTest::mouseClick(c.Check3, Qt::LeftButton, {}, QPoint(6, c.Check3->height() / 2));
    QVERIFY(c.mnuAlarms->menuAction()->isEnabled());
    QTest::mouseClick(c.Check3, Qt::LeftButton, {}, QPoint(6, c.Check3->height() / 2));
    QVERIFY(!c.mnuAlarms->menuAction()->isEnabled());
}

void PanelTest::okWritesFiveOptionsInOrderAndCloses() {
    auto p = TestProgram::started("; my notes\n[Other]\nkeep=me\n");
    ControlPanel& c = p->openPanel();
    c.Check1->setValue(1);
    c.Check2->setValue(2);
    c.Check4->setValue(1);
    c.Check5->setValue(1);
    // Both records are emptied so that the lists compared below hold only what OK does, not what
    // happened at start-up.
    p->system.writtenKeys.clear();
    p->system.topmostCalls.clear();
    c.Command1->click();
    QCOMPARE(p->system.writtenKeys,
             (std::vector<QString>{"AlwaysOnTop", "ShowDateAndTime", "EnableAlarm", "HourlyChime",
                                   "ShowOnTop"}));
    QCOMPARE(p->system.topmostCalls, std::vector<bool>{true});
    // OK destroys the panel instead of hiding it, so the reference c must not be used from here
    // on. A later p->panel() creates a fresh panel from the stored values.
    QVERIFY(!p->reg().exists(WindowId::Form2));
    Settings& s = p->reg().settings();
    QCOMPARE(s.read(u"Options", u"AlwaysOnTop"), QStringLiteral("1"));
    // The greyed value is stored as 2, not reduced to on or off, so it comes back greyed at the
    // next load.
    QCOMPARE(s.read(u"Options", u"ShowDateAndTime"), QStringLiteral("2"));
    // This box was never touched and its key was missing from the file; OK writes it all the same.
    QCOMPARE(s.read(u"Options", u"EnableAlarm"), QStringLiteral("0"));
    QCOMPARE(s.read(u"View", u"ShowOnTop"), QStringLiteral("1"));
    // Only the start of the file is compared, because the program's own sections come after the
    // user's lines, which must stay byte for byte, comment included.
    QVERIFY(p->system.settingsFile().startsWith("; my notes\n[Other]\nkeep=me\n"));
    // A greyed Always On Top is not 1, so the gauge window stops being topmost.
    TestProgram::settle();
    p->panel().Check1->setValue(2);
    p->panel().okCommand();
    // The record was not cleared between the two commands, so the first OK's true is still at the
    // front.
    QCOMPARE(p->system.topmostCalls, (std::vector<bool>{true, false}));
}

// The file already holds all five keys in the order OK writes them. Rewriting equal values must
// therefore leave it identical, with no line moved or added.
void PanelTest::okWithoutChangesRewritesSameValues() {
    const QByteArray file =
        "[Options]\nAlwaysOnTop=0\nShowDateAndTime=1\nEnableAlarm=0\n"
        "HourlyChime=1\n[View]\nShowOnTop=0\n";
    auto p = TestProgram::started(file);
    // Checked before OK runs, so that a change made by start-up would not be mistaken for one made
    // by the command.
    QCOMPARE(p->system.settingsFile(), file);
    p->system.writtenKeys.clear();
    p->system.topmostCalls.clear();
    p->openPanel().okCommand();
    QCOMPARE(p->system.writtenKeys.size(), std::size_t(5));
    QCOMPARE(p->system.settingsFile(), file);
    // Asked for again though unchanged: the window manager may have dropped it.
    QCOMPARE(p->system.topmostCalls, std::vector<bool>{false});
}

void PanelTest::enterRunsOk_data() {
    // Wherever the focus is, Enter is OK: also on the Exit and Restart buttons.
    QTest::addColumn<QString>("focus");
    QTest::newRow("on a box") << "Check2";
    QTest::newRow("on Exit") << "Command2";
    QTest::newRow("on Restart") << "Command3";
}

void PanelTest::enterRunsOk() {
    QFETCH(QString, focus);
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // An unsaved change serves as the evidence: it can reach the file only if Enter ran OK.
    c.Check2->setValue(1);
    auto* w = c.findChild<QWidget*>(focus);
    QVERIFY(w);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QVERIFY(!p->reg().exists(WindowId::Form2));
    // Restart would have left an exit code in this record, so an empty one shows that the focused
    // Restart button was not pressed.
    QVERIFY(p->system.exitCodes.empty());
    QCOMPARE(p->reg().settings().read(u"Options", u"ShowDateAndTime"), QStringLiteral("1"));
    TestProgram::settle();
    QCOMPARE(p->gauge().height(), twips::toPixels(502));  // two rows at the next activation
}

void PanelTest::readOnlyFileFiveMessagesPanelStillCloses() {
    auto p = TestProgram::started("[Options]\nAlwaysOnTop=0\n");
    // The file is locked only after start-up, so the errors counted below come from OK's own
    // writes.
    p->makeSettingsReadOnly();
    const QByteArray before = p->system.settingsFile();
    ControlPanel& c = p->openPanel();
    c.Check1->setValue(1);
    c.okCommand();
    // One error for each option: a failed write does not keep the remaining ones from being tried.
    QCOMPARE(p->writeErrors(), 5);
    QVERIFY(!p->reg().exists(WindowId::Form2));
    // The topmost state is taken from the box, not read back from the file, so it becomes true
    // although the stored value is still 0. Only the last entry is looked at because start-up's
    // calls are still in the record.
    QCOMPARE(p->system.topmostCalls.back(), true);  // the rest of the command still ran
    QCOMPARE(p->system.settingsFile(), before);
    // The failed option returns to its stored value.
    QCOMPARE(p->panel().Check1->value(), 0);
}

// Kilobytes are rounded down: 1535 bytes show as 1 KB and 1023 bytes as 0 KB. The percentages are
// printed without padding, from one digit to three.
void PanelTest::summaryLines_data() {
    QTest::addColumn<QList<int>>("resources");  // system, GDI, USER
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("memory");
    QTest::newRow("example") << QList<int>{63, 58, 71} << quint64(512 * 1024)
                             << "Free Sys Resources: 63%  GDI: 58%  User: 71%"
                             << "Free Memory: 512 KB";
    QTest::newRow("three digits and one")
        << QList<int>{7, 100, 0} << quint64(1535) << "Free Sys Resources: 7%  GDI: 100%  User: 0%"
        << "Free Memory: 1 KB";
    QTest::newRow("under a kilobyte")
        << QList<int>{50, 50, 50} << quint64(1023) << "Free Sys Resources: 50%  GDI: 50%  User: 50%"
        << "Free Memory: 0 KB";
    // The first factor is made 64 bits wide so that the product is too; in plain int it would
    // overflow. 64 GiB is 68719476736 bytes, which divided by 1024 gives 67108864 KB, so a byte
    // count cut to 32 bits would fail this row.
    QTest::newRow("64 GiB") << QList<int>{90, 95, 90} << quint64(64) * 1024 * 1024 * 1024
                            << "Free Sys Resources: 90%  GDI: 95%  User: 90%"
                            << "Free Memory: 67108864 KB";
}

void PanelTest::summaryLines() {
    QFETCH(QList<int>, resources);
    QFETCH(quint64, bytes);
    auto p = TestProgram::started();
    for (int i = 0; i < 3; ++i) p->system.resources[i] = resources[i];
    p->system.freeBytes = bytes;
    p->system.resourceQueries.clear();
    ControlPanel& c = p->openPanel();
    // Opening the panel asks for each figure once, in the order 0, 2, 1, which is not the order
    // shown. The text check after this makes sure that each figure still lands behind its own
    // name.
    QCOMPARE(p->system.resourceQueries, (std::vector<int>{0, 2, 1}));
    QTEST(c.Label2->text(), "summary");
    QTEST(c.Label3->text(), "memory");
}

// The summary is a snapshot taken when the panel becomes the active window. A changed figure stays
// unseen while the panel remains active, here 63% although the system already reports 5%.
void PanelTest::summaryRefreshedOnActivationOnly() {
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    p->system.resources[0] = 5;
    p->reg().show(c);  // staying active
    QVERIFY(c.Label2->text().startsWith(QStringLiteral("Free Sys Resources: 63%")));
    // Back to the gauge window and to the panel again: refreshed.
    p->reg().activate(p->gauge());
    p->gauge().openControlPanel();
    QVERIFY(c.Label2->text().startsWith(QStringLiteral("Free Sys Resources: 5%")));
    // A panel created again shows the placeholders until it is activated.
    c.okCommand();
    TestProgram::settle();
    QCOMPARE(p->panel().Label2->text(), QStringLiteral("Label2"));
    QCOMPARE(p->panel().Label3->text(), QStringLiteral("Label3"));
}

void PanelTest::labelHoverCopiesText_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("hint");
    QTest::newRow("version") << "Label1"
                             << "Vornell version 2.1";
    QTest::newRow("licence") << "Label6"
                             << "Free software: share it and change it.";
    QTest::newRow("platform") << "Label7"
                              << "Made for Linux.";
}

// The expected text is compared with both the hint and the label itself, so the test fails if the
// hint is a separate string that no longer matches its label.
void PanelTest::labelHoverCopiesText() {
    QFETCH(QString, label);
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    hoverOver(c.Check1);  // a box's hint first, which the label's then replaces
    QCOMPARE(c.Label4->text(), QStringLiteral("Click here to activate Always On Top"));
    auto* l = c.findChild<Label*>(label);
    QVERIFY(l);
    hoverOver(l);
    QTEST(c.Label4->text(), "hint");
    QTEST(l->text(), "hint");
}

void PanelTest::alarmMarksFollowFileWhenMenuOpens() {
    auto p = TestProgram::started("[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Enabled=0\n");
    ControlPanel& c = p->openPanel();
    QVERIFY(!c.mnuAl1->isChecked());
    // This puts the mark and the file at odds: alarm 1 is marked but not in the new file, and
    // alarm 3 is the reverse. Opening the menu has to correct both, and a missing key counts as
    // unmarked.
    c.mnuAl1->setChecked(true);  // as an editor's toggle leaves it
    p->system.writeSettingsFile("[Options]\nEnableAlarm=1\n[Alarms]\nAlarm3Enabled=1\n");
    // Qt emits this signal just before a menu is shown; emitting it by hand runs the same update
    // without a popup.
    emit c.mnuAlarms->aboutToShow();
    QVERIFY(!c.mnuAl1->isChecked());
    QVERIFY(c.mnuAl3->isChecked());
}

// The empty name leaves the application's current style in place; the others are set by name.
void PanelTest::alarmMarksDrawnAsMarkOrNothing_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("the program's own") << QString();
    QTest::newRow("Fusion") << "Fusion";
    QTest::newRow("Windows") << "Windows";
}

void PanelTest::alarmMarksDrawnAsMarkOrNothing() {
    QFETCH(QString, style);
    const QString own = QApplication::style()->name();
    // The style belongs to the whole application, and a failed check returns early, so a guard
    // puts it back on every way out. It is declared before the TestProgram and so runs after the
    // windows have been destroyed.
    const auto restore = qScopeGuard([&own] { QApplication::setStyle(own); });
    if (!style.isEmpty()) QApplication::setStyle(style);
    auto p = TestProgram::started("[Options]\nEnableAlarm=1\n[Alarms]\nAlarm2Enabled=1\n");
    ControlPanel& c = p->openPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QMenu* menu = c.mnuAlarms;
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(c.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QList<bool> marks{c.mnuAl1->isChecked(), c.mnuAl2->isChecked(), c.mnuAl3->isChecked(),
                            c.mnuAl4->isChecked()};
    QCOMPARE(marks, (QList<bool>{false, true, false, false}));
    const QImage image = menu->grab().toImage();
    // The item rectangles are in the menu's coordinates but are used below as image pixels. That
    // holds only when both have the same size, which this check ensures.
    QCOMPARE(image.size(), menu->size());
    const QFontMetrics metrics(menu->font());
    std::vector<int> textEnds;
    for (int n = 1; n <= 4; ++n) {
        // Clear of the menu's frame, which some styles draw over the items' edges.
        const QRect item = menu->actionGeometry(c.alarmMark(n)).adjusted(2, 2, -2, -2);
        const std::vector<QPoint> ink = inkIn(image, item);
        // Also protects the search below, whose result is dereferenced and must not be the end of
        // an empty list.
        QVERIFY2(!ink.empty(), qPrintable(QStringLiteral("item %1 is blank").arg(n)));
        // The text ends at the item's rightmost ink (no shortcut, no arrow); the mark's column
        // is what lies left of the text.
        const int textEnd = std::max_element(ink.begin(), ink.end(), [](QPoint a, QPoint b) {
                                return a.x() < b.x();
                            })->x();
        textEnds.push_back(textEnd);
        // Measured without the ampersand, which is not drawn. If the ink ends at 80 and the text
        // is 44 wide, the text starts at 36, and the two pixels of slack below make only ink left
        // of 34 count as a mark.
        const int textStart =
            textEnd - metrics.horizontalAdvance(QStringLiteral("Alarm %1").arg(n));
        const auto inColumn = std::count_if(
            ink.begin(), ink.end(), [textStart](QPoint q) { return q.x() < textStart - 2; });
        // A mark needs at least 8 pixels, so a stray dot does not pass for one. An unchecked item
        // allows none, so a style that draws an empty box there fails.
        if (c.alarmMark(n)->isChecked())
            QVERIFY2(inColumn >= 8, qPrintable(QStringLiteral("no mark on item %1").arg(n)));
        else
            QVERIFY2(inColumn == 0, qPrintable(QStringLiteral("%1 pixels drawn beside unchecked "
                                                              "item %2")
                                                   .arg(inColumn)
                                                   .arg(n)));
    }
    // The texts stay aligned, checked or not.
    const auto [shortest, longest] = std::minmax_element(textEnds.begin(), textEnds.end());
    // Two pixels are allowed because the digits at the ends of the texts can differ in width and
    // shape.
    QVERIFY(*longest - *shortest <= 2);
    // The keys still work: the item's digit opens its editor.
    QTest::keyClick(menu, Qt::Key_3);
    // The editor may open after the key press has returned, so the check is repeated for a while.
    // Existence is tested first, so the editor is not asked for before its window is there.
    QTRY_VERIFY(p->reg().exists(WindowId::Form5) && p->editor(3).isVisible());
}

void PanelTest::alarmItemShowsEditorWhereItStandsAndClosesPanel() {
    auto p = TestProgram::started("[Options]\nEnableAlarm=1\nShowDateAndTime=1\n");
    AlarmEditor& editor = p->editor(3);
    // Kept to show that opening the editor from the menu does not move it.
    const QPoint centred = editor.pos();  // start-up centred it
    ControlPanel& c = p->openPanel();
    c.Check2->setValue(0);  // not confirmed: dropped
    c.mnuAl3->trigger();
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.pos(), centred);
    QVERIFY(!p->reg().exists(WindowId::Form2));
    TestProgram::settle();
    // The new panel shows the stored 1, not the 0 set before: choosing an alarm closes the panel
    // without saving.
    QCOMPARE(p->panel().Check2->value(), 1);
}

// The About box does not block the caller; the panel is disabled instead, and its button and menu
// bar with it, since a child of a disabled widget is disabled too. OK in the box destroys it,
// enables the panel and makes it active again.
void PanelTest::aboutDisablesPanelUntilOk() {
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    c.mnuAbout->trigger();
    QVERIFY(!c.isEnabled());
    QVERIFY(!c.Command1->isEnabled());
    QVERIFY(!c.menuBar->isEnabled());
    AboutBox& about = p->reg().aboutbox();
    QVERIFY(about.isVisible());
    QCOMPARE(p->reg().activeWindow(), WindowId::aboutbox);
    // The gauge window stays usable: a click shows the panel, still disabled.
    p->gauge().openControlPanel();
    QVERIFY(c.isVisible());
    QVERIFY(!c.isEnabled());
    about.okCommand();
    QVERIFY(c.isEnabled());
    QVERIFY(c.isVisible());
    QVERIFY(!p->reg().exists(WindowId::aboutbox));
    QCOMPARE(p->reg().activeWindow(), WindowId::Form2);
}

void PanelTest::exitClosesEverythingInOrder() {
    auto p = TestProgram::started("[Options]\nEnableAlarm=1\n");
    p->panel().Check2->setValue(1);  // unsaved: lost
    ControlPanel& c = p->openPanel();
    // Gives the exit a third visible window to close; a window that is already hidden would send
    // no Hide event.
    p->reg().show(p->editor(2));
    std::vector<QString> hidden;
    // Notes the titles of windows in the order they are hidden. It returns false so that every
    // event still reaches its window and the closing goes on undisturbed.
    struct Spy : QObject {
        std::vector<QString>* out;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Hide && o->isWidgetType() &&
                static_cast<QWidget*>(o)->isWindow())
                out->push_back(static_cast<QWidget*>(o)->windowTitle());
            return false;
        }
    } spy;
    spy.out = &hidden;
    for (WindowId id : {WindowId::Form1, WindowId::Form2, WindowId::Form4})
        p->reg().window(id).installEventFilter(&spy);
    const QByteArray before = p->system.settingsFile();
    // The click is queued so that it happens inside exec() below, because Exit has to end a
    // running event loop. It destroys the panel, so c is not used after that.
    QTimer::singleShot(0, &c, [&c] { c.Command2->click(); });
    // Ends the loop with status 1 if Exit fails to, so the test then fails instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);  // the event loop ended at once, with status 0
    // The gauge window and the panel share a title, so the first two entries are those two, and
    // the editor is hidden last.
    QCOMPARE(hidden, (std::vector<QString>{"Vornell", "Vornell", "Alarm 2"}));
    for (WindowId id : {WindowId::Form1, WindowId::Form2, WindowId::Form3, WindowId::Form4,
                        WindowId::Form5, WindowId::Form6, WindowId::aboutbox})
        QVERIFY(!p->reg().exists(id));
    // The box changed at the start was never confirmed, and Exit must not store it.
    QCOMPARE(p->system.settingsFile(), before);
    QVERIFY(p->dialogs.shown.empty());
}

void PanelTest::restartAsksNothing() {
    auto p = TestProgram::started();
    ControlPanel& c = p->openPanel();
    c.Command3->click();
    // The test system records the request and returns, which is how a refused restart looks to the
    // panel. One entry means it was asked for once.
    QCOMPARE(p->system.exitCodes, std::vector<std::uint32_t>{0x42});
    QVERIFY(p->dialogs.shown.empty());
    // Refused: the panel carries on as it was.
    QVERIFY(c.isVisible());
    QVERIFY(p->reg().exists(WindowId::Form2));
}

void PanelTest::frameCaptionOnItsTopLine() {
    TestProgram p;
    ControlPanel& c = p.panel();
    const QImage image = c.Frame1->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor face = c.palette().color(QPalette::Window);
    // Takes widget coordinates and scales them to image pixels: on a display with ratio 2, the
    // point 10, 5 is read at 20, 10.
    auto at = [&](int x, int y) { return image.pixelColor(QPointF(x, y).toPoint() * ratio); };
    // The top line, seen right of the caption: the first row that is not the bare face.
    const int right = c.Frame1->width() - 4;
    // Walks down from the top edge until the colour changes. The height is tested first, so a
    // frame with no line ends the search at its bottom without reading past the image.
    int line = 0;
    while (line < c.Frame1->height() && at(right, line) == face) ++line;
    const QFontMetrics metrics(c.Frame1->font());
    QVERIFY2(
        line > 0 && line < metrics.height(),
        qPrintable(
            QStringLiteral("top line at %1, caption %2 high").arg(line).arg(metrics.height())));
    // Behind the caption the line is broken.
    const int captionMiddle = 8 + metrics.horizontalAdvance(c.Frame1->title()) / 2;
    QVERIFY(at(captionMiddle, line) != at(right, line));
}

// Supplies a main() that creates the application and runs the slots. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(PanelTest)
#include "test_panel.moc"
