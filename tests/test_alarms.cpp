// The alarm editors: load step, OK and Cancel, select-all, the alarm mark, and the round trip.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"

namespace {

// Drives the four alarm editors through the whole program on fake services, starting from settings
// text that usually begins with this block. A test opens an editor from the panel's menu, edits
// its fields, runs OK or Cancel, and then looks at the settings file, the recorded keys and the
// panel. The editor is gone after either command, so later checks fetch a new one through the
// program, which loads from the file again. Key lists in the fake system are cleared just before
// the step under test, to leave out what start-up read or wrote.
const QByteArray kAlarmsOn = "[Options]\nEnableAlarm=1\n";

}  // namespace

class AlarmsTest : public QObject {
    Q_OBJECT
private slots:
    void design();
    void loadStep_data();
    void loadStep();
    void okWritesThreeKeysInOrderAndBringsBackPanel();
    void cancelWritesNothing();
    void readOnlyFileThreeMessagesEditorStillCloses();
    void reopenedAfterOkStandsAtStoredPlace();
    void toggleThenCancelFlipsMarkUntilMenuOpens();
    void toggleCreatesPanelHidden();
    void selectAllOnFocus();
    void keys_data();
    void keys();
    void userSetsAlarmAndItFires();
};

// The four editors share one design and differ here in their title, so the details are checked on
// the first alone. No settings file is needed, and no window is shown.
void AlarmsTest::design() {
    TestProgram p;
    for (int n = 1; n <= 4; ++n) {
        AlarmEditor& e = p.editor(n);
        QCOMPARE(e.windowTitle(), QStringLiteral("Alarm %1").arg(n));
        QVERIFY(!(e.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(e.size(), twips::size(4035, 2025));
        QCOMPARE(e.pos(), twips::point(3885, 3435));
    }
    AlarmEditor& e = p.editor(1);
    QCOMPARE(e.Check1->text(), QStringLiteral("Alarm Enabled"));
    QCOMPARE(e.Check1->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(e.Label1->text(), QStringLiteral("Alarm Time"));
    QCOMPARE(e.Label2->text(), QStringLiteral("Message"));
    QVERIFY(e.Label1->alignment() & Qt::AlignRight);
    QCOMPARE(e.MaskedEdit1->geometry(), twips::rect(1500, 540, 975, 285));
    QCOMPARE(e.Text1->geometry(), twips::rect(1500, 960, 2355, 285));
    QCOMPARE(e.Command1->geometry(), twips::rect(600, 1500, 1215, 375));
    QCOMPARE(e.Command2->geometry(), twips::rect(2220, 1500, 1215, 375));
    QCOMPARE(e.Command1->text(), QStringLiteral("&OK"));
    QCOMPARE(e.Command2->text(), QStringLiteral("&Cancel"));
    QVERIFY(e.Command1->isDefault());
    // Nothing is cut off: the buttons and the message field lie inside the window.
    QVERIFY(e.rect().contains(e.Command2->geometry()));
    QVERIFY(e.rect().contains(e.Text1->geometry()));
    // The enable box comes last although it is the first control checked above. tabOrder() follows
    // the focus chain, which is a ring: with fewer than five Tab stops it would come round to the
    // time field again and the lists would differ.
    QCOMPARE(TestProgram::tabOrder(e.MaskedEdit1, 5),
             (QList<QWidget*>{e.MaskedEdit1, e.Text1, e.Command1, e.Command2, e.Check1}));
}

// The rows tell a missing key from an empty one: without Alarm2Message the message is a single
// space, while "Alarm2Message=" gives an empty text. A time that does not fit the mask shows as
// the blank mask, but a half-filled one such as "07:5_ __" is kept. A flag of 2 stays 2, the
// greyed state, and "x" counts as 0.
void AlarmsTest::loadStep_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("enabled");
    QTest::newRow("stored") << QByteArray(
                                   "[Alarms]\nAlarm2Time=07:30 PM\nAlarm2Message=tea\n"
                                   "Alarm2Enabled=1\n")
                            << "07:30 PM"
                            << "tea" << 1;
    QTest::newRow("missing keys") << QByteArray() << "__:__ __"
                                  << " " << 0;
    QTest::newRow("unfit values")
        << QByteArray("[Alarms]\nAlarm2Time=half past seven\nAlarm2Message=\nAlarm2Enabled=x\n")
        << "__:__ __"
        << "" << 0;
    QTest::newRow("greyed flag") << QByteArray("[Alarms]\nAlarm2Enabled=2\n") << "__:__ __"
                                 << " " << 2;
    QTest::newRow("incomplete time as stored")
        << QByteArray("[Alarms]\nAlarm2Time=07:5_ __\n") << "07:5_ __"
        << " " << 0;
}

void AlarmsTest::loadStep() {
    QFETCH(QByteArray, file);
    auto p = TestProgram::withSettingsPath(file);
    // Building the panel has already read settings, so its keys are dropped here. What is recorded
    // next comes from building editor 2, and the order of the three reads matters to the
    // comparison.
    p->system.readKeys.clear();
    AlarmEditor& e = p->editor(2);
    QCOMPARE(p->system.readKeys,
             (std::vector<QString>{"Alarm2Time", "Alarm2Message", "Alarm2Enabled"}));
    QTEST(e.MaskedEdit1->formattedText(), "display");
    QTEST(e.Text1->text(), "message");
    QTEST(e.Check1->value(), "enabled");
    QVERIFY(!e.isVisible());
}

void AlarmsTest::okWritesThreeKeysInOrderAndBringsBackPanel() {
    auto p = TestProgram::started(kAlarmsOn + "[Alarms]\nAlarm4Time=06:00 AM\n");
    AlarmEditor* e = p->openEditorFromMenu(4);
    QVERIFY(e);
    // An hour above 12 with no AM or PM: OK has to store it as 12-hour time, 19 - 12 = 7, so
    // "07:45 PM" is expected below.
    e->MaskedEdit1->loadText(QStringLiteral("19:45 __"));
    e->Text1->setText(QStringLiteral("call home"));
    e->Check1->setValue(1);
    p->system.writtenKeys.clear();
    e->Command1->click();
    QCOMPARE(p->system.writtenKeys,
             (std::vector<QString>{"Alarm4Time", "Alarm4Message", "Alarm4Enabled"}));
    Settings& s = p->reg().settings();
    QCOMPARE(s.read(u"Alarms", u"Alarm4Time"), QStringLiteral("07:45 PM"));
    QCOMPARE(s.read(u"Alarms", u"Alarm4Message"), QStringLiteral("call home"));
    QCOMPARE(s.read(u"Alarms", u"Alarm4Enabled"), QStringLiteral("1"));
    // Looks at the raw file as well, because the reads above go through the settings object and
    // would not show how the line itself was written.
    QVERIFY(p->system.settingsFile().contains("Alarm4Enabled=1\n"));
    // Form6 is editor 4, as Form3 is editor 1. It is asked for by id, since editor(4) would build
    // a new one.
    QVERIFY(!p->reg().exists(WindowId::Form6));
    ControlPanel& panel = p->panel();
    QVERIFY(panel.isVisible());
    QCOMPARE(p->notCentred(panel), QString());
    QCOMPARE(p->reg().activeWindow(), WindowId::Form2);
}

void AlarmsTest::cancelWritesNothing() {
    auto p = TestProgram::started(kAlarmsOn + "[Alarms]\nAlarm1Time=06:00 AM\nAlarm1Message=old\n");
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    const QByteArray before = p->system.settingsFile();
    e->Text1->setText(QStringLiteral("new"));
    e->Command2->click();
    QCOMPARE(p->system.settingsFile(), before);
    QVERIFY(p->panel().isVisible());
    // The cancelled editor held "new", so finding "old" shows that this one took its text from the
    // file and not from the edit.
    QCOMPARE(p->editor(1).Text1->text(), QStringLiteral("old"));
}

// OK writes three keys, and each failed write shows its own message, hence three. The file is made
// read-only after the editor has opened, so loading is not affected. A failure must not keep the
// editor open or stop the panel from coming back.
void AlarmsTest::readOnlyFileThreeMessagesEditorStillCloses() {
    auto p = TestProgram::started(kAlarmsOn + "[Alarms]\nAlarm1Time=06:00 AM\nAlarm1Enabled=1\n");
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    p->makeSettingsReadOnly();
    const QByteArray before = p->system.settingsFile();
    e->MaskedEdit1->loadText(QStringLiteral("09:00 AM"));
    e->Check1->setValue(0);
    e->okCommand();
    QCOMPARE(p->writeErrors(), 3);
    QVERIFY(!p->reg().exists(WindowId::Form3));
    QVERIFY(p->panel().isVisible());
    QCOMPARE(p->system.settingsFile(), before);
    // The alarm keeps its stored definition.
    QCOMPARE(p->editor(1).MaskedEdit1->formattedText(), QStringLiteral("06:00 AM"));
    QCOMPARE(p->editor(1).Check1->value(), 1);
}

void AlarmsTest::reopenedAfterOkStandsAtStoredPlace() {
    auto p = TestProgram::started(kAlarmsOn);
    AlarmEditor* e = p->openEditorFromMenu(2);
    QVERIFY(e);
    QVERIFY(e->pos() != twips::point(3885, 3435));  // start-up centred it
    e->Text1->setText(QStringLiteral("saved"));
    e->okCommand();
    // Lets the closed editor be deleted first, so that the menu opens a new one. That one has not
    // been through start-up's centring and stands at its design place, 3885,3435 twips or 259,229
    // pixels.
    TestProgram::settle();
    AlarmEditor* again = p->openEditorFromMenu(2);
    QVERIFY(again);
    QCOMPARE(again->pos(), twips::point(3885, 3435));
    QCOMPARE(again->Text1->text(), QStringLiteral("saved"));
}

void AlarmsTest::toggleThenCancelFlipsMarkUntilMenuOpens() {
    auto p = TestProgram::started(kAlarmsOn + "[Alarms]\nAlarm3Enabled=0\n");
    AlarmEditor* e = p->openEditorFromMenu(3);
    QVERIFY(e);
    QTest::mouseClick(e->Check1, Qt::LeftButton, {}, e->Check1->rect().center());
    QCOMPARE(e->Check1->value(), 1);
    QVERIFY(p->panel().mnuAl3->isChecked());  // flipped at once, before OK or Cancel
    e->cancelCommand();
    TestProgram::settle();
    QCOMPARE(p->reg().settings().read(u"Alarms", u"Alarm3Enabled"), QStringLiteral("0"));
    // The panel was hidden then, so it still holds the flipped mark... until the menu opens.
    ControlPanel& panel = p->panel();
    // Set by hand so that the mark is surely wrong before the menu opens, whatever Cancel left
    // there. Opening it must then bring back the stored 0.
    panel.mnuAl3->setChecked(true);
    emit panel.mnuAlarms->aboutToShow();
    QVERIFY(!panel.mnuAl3->isChecked());
    QCOMPARE(p->editor(3).Check1->value(), 0);
}

void AlarmsTest::toggleCreatesPanelHidden() {
    auto p = TestProgram::started(kAlarmsOn);
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    // Opening the editor has taken the panel away. Here and after the click, exists() has to be
    // asked before panel(), because panel() builds a missing panel and would make the check pass
    // by itself.
    QVERIFY(!p->reg().exists(WindowId::Form2));
    QTest::mouseClick(e->Check1, Qt::LeftButton, {}, e->Check1->rect().center());
    QVERIFY(p->reg().exists(WindowId::Form2));
    QVERIFY(!p->panel().isVisible());
    QVERIFY(p->panel().mnuAl1->isChecked());
    // Setting the box in the load step is not a click: creating an editor flips nothing.
    p->system.writeSettingsFile(kAlarmsOn + "[Alarms]\nAlarm2Enabled=1\n");
    // An editor left from start-up would still hold the old file's values. Closing it makes the
    // later editor(2) run the load step on the new file, where the flag is 1.
    p->reg().close(p->editor(2));
    TestProgram::settle();
    // Cleared before the editor is built: if loading the 1 counted as a click, the mark would be
    // flipped to checked and the last check would fail.
    p->panel().mnuAl2->setChecked(false);
    QCOMPARE(p->editor(2).Check1->value(), 1);
    QVERIFY(!p->panel().mnuAl2->isChecked());
}

void AlarmsTest::selectAllOnFocus() {
    auto p = TestProgram::started(kAlarmsOn +
                                  "[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=hello there\n");
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    // First focus on show: the time field, all selected, typing replaces it.
    QTRY_VERIFY(e->MaskedEdit1->hasFocus());
    // The whole of "07:30 AM", 8 characters with colon and space. The selection may follow the
    // focus a little later, so it is waited for.
    QTRY_COMPARE(e->MaskedEdit1->selLength(), 8);
    // Six keys fill the mask, which puts in the colon and the space itself. The letters stay as
    // typed, in lower case; OK is not involved here.
    QTest::keyClicks(e->MaskedEdit1, QStringLiteral("0815pm"));
    QCOMPARE(e->MaskedEdit1->content(), QStringLiteral("08:15 pm"));
    // Tab into the message field.
    QTest::keyClick(e->MaskedEdit1, Qt::Key_Tab);
    QTRY_VERIFY(e->Text1->hasFocus());
    QTRY_COMPARE(e->Text1->selectedText(), QStringLiteral("hello there"));
    QTest::keyClicks(e->Text1, QStringLiteral("bye"));
    QCOMPARE(e->Text1->text(), QStringLiteral("bye"));
    // A click into the field selects everything too.
    e->Command1->setFocus();
    // Focus was moved to the OK button first, so this click is what brings it into the field. A
    // plain click would leave just a cursor near the left edge, so the selection has to come after
    // it.
    QTest::mouseClick(e->Text1, Qt::LeftButton, {}, QPoint(3, e->Text1->height() / 2));
    QTRY_COMPARE(e->Text1->selectedText(), QStringLiteral("bye"));
}

void AlarmsTest::keys_data() {
    // Enter presses the focused button, and OK from anywhere else; Space presses only a focused
    // button. "command" is the one that ran: OK, Cancel, or none (the editor stays open).
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("command");
    // One control with its object name, the words for the row's name, and the command expected
    // from Enter and from Space.
    struct Control {
        const char* name;
        const char* where;
        const char* enter;
        const char* space;
    };
    const Control controls[] = {
        {"MaskedEdit1", "in the time field", "OK", "none"},
        {"Text1", "in the message field", "OK", "none"},
        {"Command1", "on OK", "OK", "OK"},
        {"Command2", "on Cancel", "Cancel", "Cancel"},
        {"Check1", "on the enable box", "OK", "none"},
    };
    // Three rows for each of the five controls, plus the three below, make 18. Return and the
    // keypad's Enter are different key codes in Qt, and the latter comes with KeypadModifier, so
    // both are tried.
    for (const Control& c : controls) {
        QTest::addRow("Return %s", c.where)
            << c.name << int(Qt::Key_Return) << 0 << QString::fromLatin1(c.enter);
        QTest::addRow("keypad Enter %s", c.where)
            << c.name << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
            << QString::fromLatin1(c.enter);
        QTest::addRow("Space %s", c.where)
            << c.name << int(Qt::Key_Space) << 0 << QString::fromLatin1(c.space);
    }
    QTest::newRow("Alt+O") << "Text1" << int(Qt::Key_O) << int(Qt::AltModifier) << "OK";
    QTest::newRow("Alt+C") << "Text1" << int(Qt::Key_C) << int(Qt::AltModifier) << "Cancel";
    QTest::newRow("Escape does nothing") << "Text1" << int(Qt::Key_Escape) << 0 << "none";
}

void AlarmsTest::keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, command);
    auto p = TestProgram::started(kAlarmsOn +
                                  "[Alarms]\nAlarm1Time=06:00 AM\nAlarm1Message=stored\n"
                                  "Alarm1Enabled=1\n");
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    const QByteArray before = p->system.settingsFile();
    // Makes OK and Cancel leave different files: after OK the message is "typed", otherwise the
    // file must equal the copy taken above.
    e->Text1->setText(QStringLiteral("typed"));
    auto* w = e->findChild<QWidget*>(focus);
    QVERIFY(w);
    // Reached with Tab from the time field, as a user reaches it.
    QTRY_VERIFY(e->MaskedEdit1->hasFocus());
    // Four Tabs reach the farthest control, the enable box, so five tries are enough. The limit
    // keeps a control that Tab cannot reach from looping forever; the check below then fails.
    for (int i = 0; i < 5 && !w->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(w->hasFocus());
    // The button that Enter presses is the one drawn as the default.
    QCOMPARE(e->Command2->isDefault(), focus == u"Command2");
    QCOMPARE(e->Command1->isDefault(), focus != u"Command2");
    p->system.writtenKeys.clear();
    QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // An access key presses its button with a short animation: wait for the editor to go.
    const auto closed = [&] {
        // The order matters: when Form3 is gone, the first half is already true and editor(1),
        // which would build a new editor, is not called.
        return !p->reg().exists(WindowId::Form3) || !p->editor(1).isVisible();
    };
    QTRY_COMPARE(closed(), command != u"none");
    if (command == u"OK") {
        QCOMPARE(p->system.writtenKeys,
                 (std::vector<QString>{"Alarm1Time", "Alarm1Message", "Alarm1Enabled"}));
        QVERIFY(p->system.settingsFile().contains("Alarm1Message=typed\n"));
    } else {
        QVERIFY(p->system.writtenKeys.empty());
        QCOMPARE(p->system.settingsFile(), before);
    }
    if (command != u"none") QVERIFY(p->panel().isVisible());
}

void AlarmsTest::userSetsAlarmAndItFires() {
    auto p = TestProgram::started(kAlarmsOn);
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    QTRY_VERIFY(e->MaskedEdit1->hasFocus());
    // From here the test uses keys and the mouse as a user would, to cover the path from typing to
    // the alarm's message in one go.
    QTest::keyClicks(e->MaskedEdit1, QStringLiteral("0730AM"));
    QTest::keyClick(e->MaskedEdit1, Qt::Key_Tab);
    QTest::keyClicks(e->Text1, QStringLiteral("Stand up"));
    QTest::mouseClick(e->Check1, Qt::LeftButton, {}, e->Check1->rect().center());
    QTest::keyClick(e->Text1, Qt::Key_Return);
    Settings& s = p->reg().settings();
    QCOMPARE(s.read(u"Alarms", u"Alarm1Time"), QStringLiteral("07:30 AM"));
    QCOMPARE(s.read(u"Alarms", u"Alarm1Message"), QStringLiteral("Stand up"));
    QCOMPARE(s.read(u"Alarms", u"Alarm1Enabled"), QStringLiteral("1"));
    TestProgram::settle();
    // One second before the alarm. The clock is the fake one and onTick() is called by hand, so
    // nothing waits for real time: the tick at 07:29:59 shows no box, and after advance(1) the
    // tick at 07:30:00 shows exactly one.
    p->system.clock = QDateTime(QDate(2026, 12, 21), QTime(7, 29, 59));
    p->gauge().onTick();
    QVERIFY(p->dialogs.shown.empty());
    p->system.advance(1);
    p->gauge().onTick();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->dialogs.shown[0].text, QStringLiteral("It is 07:30 AM.  Stand up"));
    QCOMPARE(p->dialogs.shown[0].title, QStringLiteral("Alarm 1"));
}

QTEST_MAIN(AlarmsTest)
#include "test_alarms.moc"
