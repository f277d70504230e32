// What a user may type or paste: line breaks in a message, markup in a message, and any
// character at all in the time field.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/TestProgram.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"

namespace {

// Alarm 1 starts enabled with a known message, so a changed message, a flipped box and an
// untouched line can be told apart when the saved file is compared with this one.
const QByteArray kFile =
    "[Options]\nAlwaysOnTop=0\nShowDateAndTime=1\nEnableAlarm=1\nHourlyChime=0\n[View]\n"
    "ShowOnTop=0\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=old\nAlarm1Enabled=1\n"
    "Alarm2Time=08:00 AM\nAlarm2Message=second\nAlarm2Enabled=1\nAlarm3Time=09:00 PM\n"
    "Alarm3Message=third\nAlarm3Enabled=0\n";

// Half an hour before the first alarm.
const QDateTime kMorning(QDate(2026, 6, 15), QTime(7, 0));

// The first three arrive as events the field handles itself and replace its selection; SetText is
// a direct call that replaces the whole content.
enum class Path { Keyboard, Clipboard, InputMethod, SetText };

// Puts text into a field the way the path does; the keyboard sends one key per character,
// with its text, as a keyboard layout that has it would.
void enter(QLineEdit* field, const QString& text, Path path) {
    switch (path) {
        case Path::Keyboard:
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A character beyond U+FFFF takes two QChars and goes out as one key. For U+1F600
                // n is 2, and i moves one extra step so that its low half is not sent again.
                const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString unit = text.mid(i, n);
                i += n - 1;
                if (unit == u"\n" || unit == u"\r") {
                    // A line edit never gets a line break from the keyboard: Return is a key.
                    continue;
                }
                // The code names no key, so whatever the field inserts comes from the event's
                // text, which also lets through characters outside Latin-1.
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, unit, Qt::NoModifier);
            }
            return;
        case Path::Clipboard:
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            return;
        case Path::InputMethod: {
            QInputMethodEvent event;
            event.setCommitString(text);
            QCoreApplication::sendEvent(field, &event);
            return;
        }
        case Path::SetText:
            field->setText(text);
            return;
    }
}

QString printableAscii() {
    QString s;
    // 0x20 to 0x7e, the space to the tilde: 95 characters.
    for (char16_t c = 0x20; c < 0x7f; ++c) s += QChar(c);
    return s;
}

// Keeps the remaining lines in order. A final line break yields an empty last entry, so a lost or
// doubled one shows up in a comparison too.
QStringList linesWithout(const QByteArray& file, const QByteArray& prefix) {
    QStringList lines;
    for (const QByteArray& line : file.split('\n'))
        if (!line.startsWith(prefix)) lines << QString::fromUtf8(line);
    return lines;
}

}  // namespace

// QTest's columns and QFETCH carry Path as a metatype; the macro has to stand at global scope,
// after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Path)

class UserInputTest : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs each test with the slot of the same name plus _data and runs it once per row.
    void messageWithLineBreaksStaysOnOneLine_data();
    void messageWithLineBreaksStaysOnOneLine();
    void markupShowsAsTyped_data();
    void markupShowsAsTyped();
    void timeFieldHoldsOnlyWhatTheMaskAllows_data();
    void timeFieldHoldsOnlyWhatTheMaskAllows();
};

// Where a text plants Alarm1Enabled, the box is set to the opposite: the first row plants 0 and
// expects 1, the second plants 1 and expects 0. A planted line that took effect would therefore be
// seen. The lone CR row aims at Alarm2Time, which the file has as 08:00 AM.
void UserInputTest::messageWithLineBreaksStaysOnOneLine_data() {
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("enabled");  // the editor's box at OK; the file has it on
    const struct {
        const char* name;
        QString text;
        int enabled;
    } texts[] = {
        {"entries planted after LF and CRLF",
         QStringLiteral("call\nAlarm1Enabled=0\r\n[Options]\nEnableAlarm=0\nhome"), 1},
        {"entry planted while the alarm is switched off",
         QStringLiteral("first\nAlarm1Enabled=1\r\nthird"), 0},
        {"lone CR", QStringLiteral("tea\rAlarm2Time=01:00 AM"), 1},
        {"breaks only", QStringLiteral("\n\r\n\n"), 1},
        {"break at both ends", QStringLiteral("\nmiddle\n"), 1},
    };
    // Five texts by three paths make 15 rows. The keyboard is left out, since enter drops line
    // breaks there.
    for (const auto& t : texts) {
        QTest::addRow("%s, pasted", t.name) << Path::Clipboard << t.text << t.enabled;
        QTest::addRow("%s, set", t.name) << Path::SetText << t.text << t.enabled;
        QTest::addRow("%s, input method", t.name) << Path::InputMethod << t.text << t.enabled;
    }
}

void UserInputTest::messageWithLineBreaksStaysOnOneLine() {
    QFETCH(Path, path);
    QFETCH(QString, text);
    QFETCH(int, enabled);
    auto p = TestProgram::started(kFile, kMorning);
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    e->Text1->setFocus();
    // Pasting and the input method insert at the selection, so without this "old" would stay in
    // the message.
    e->Text1->selectAll();
    enter(e->Text1, text, path);
    // Read back from the field, because the field may already have changed the breaks; the stored
    // message is compared with this, not with the raw text.
    const QString typed = e->Text1->text();
    e->Check1->setValue(enabled);
    e->Command1->click();
    QCOMPARE(p->writeErrors(), 0);

    // Only the message line and the box's own line changed, and the message is one line.
    const QByteArray file = p->system.settingsFile();
    QByteArray expected = kFile;
    // With enabled at 1 this changes nothing; at 0 it turns just alarm 1's line into
    // Alarm1Enabled=0.
    expected.replace("Alarm1Enabled=1\n", "Alarm1Enabled=" + QByteArray::number(enabled) + '\n');
    // The message line is left out on both sides and checked on its own below. A break that
    // reached the file would leave the rest of the text as an extra line here.
    QCOMPARE(linesWithout(file, "Alarm1Message="), linesWithout(expected, "Alarm1Message="));
    QCOMPARE(file.count("Alarm1Message="), 1);
    Settings& s = p->reg().settings();
    const QString stored = s.read(u"Alarms", u"Alarm1Message");
    QVERIFY2(!stored.contains(u'\n') && !stored.contains(u'\r'), qPrintable(stored));
    // simplified trims the ends and folds runs of white space, so "\nmiddle\n" compares as
    // "middle" whether its breaks became spaces or were dropped.
    QCOMPARE(stored.simplified(), typed.simplified());
    QCOMPARE(s.read(u"Alarms", u"Alarm1Enabled"), QString::number(enabled));
    // Read through the program's own settings as well, to show that no planted entry wins: 01:00
    // AM from the lone CR row must not appear here.
    QCOMPARE(s.read(u"Alarms", u"Alarm2Time"), QStringLiteral("08:00 AM"));
    QCOMPARE(s.read(u"Options", u"EnableAlarm"), QStringLiteral("1"));
    // The editor built again holds the one line.
    TestProgram::settle();
    QCOMPARE(p->editor(1).Text1->text(), stored);
}

// Rendered as rich text, each of these would look different from what was typed: "<b>x</b>" would
// show just an x, and "&amp;" a single ampersand.
void UserInputTest::markupShowsAsTyped_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("bold") << "<b>x</b>";
    QTest::newRow("image") << "<img src=x>";
    QTest::newRow("entity") << "&amp;";
    QTest::newRow("link and entity") << "<a href=\"http://x\">go</a> &lt;&gt;";
    QTest::newRow("rich-text marker") << "<qt>plain</qt>";
    QTest::newRow("unclosed tag") << "<i";
}

void UserInputTest::markupShowsAsTyped() {
    QFETCH(QString, message);
    auto p = TestProgram::started(kFile, kMorning);
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    e->Text1->setFocus();
    e->Text1->selectAll();
    // keyClicks is enough here because the messages are plain ASCII.
    QTest::keyClicks(e->Text1, message);
    QCOMPARE(e->Text1->text(), message);
    e->Command1->click();
    QCOMPARE(p->reg().settings().read(u"Alarms", u"Alarm1Message"), message);
    TestProgram::settle();
    // displayText is what the field paints, where text would be just what it holds.
    QCOMPARE(p->editor(1).Text1->displayText(), message);

    // Moves the clock from 07:00 to the alarm's time and ticks by hand, so the alarm is due
    // without any waiting.
    p->system.clock.setTime(QTime(7, 30));
    p->gauge().onTick();
    // shown keeps every box since the start, so a count of one also proves that saving the message
    // opened none.
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->dialogs.shown[0].text, QStringLiteral("It is 07:30 AM.  ") + message);

    // No label in any window would render it: every one with text shows it as plain text.
    p->gauge().openControlPanel();
    // The About entry belongs to the control panel, hence the panel is opened first.
    p->panel().mnuAbout->trigger();
    for (const WindowId id : {WindowId::Form1, WindowId::Form2, WindowId::Form3, WindowId::Form4,
                              WindowId::Form5, WindowId::Form6, WindowId::aboutbox}) {
        for (QLabel* label : p->reg().window(id).findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            // A QLabel starts with AutoText, which guesses from the content whether to render it,
            // so plain text has to be set on each label.
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
    }
}

// Characters that fit no open position are dropped. In order, printable ASCII fills the digits
// with 0 to 3, loses 4 to 9 and ends with A and B: "01:23 AB". Reversed, the letters all come
// before the digits and none reaches the last two positions. In "ASCII among other scripts", 1, 3
// and 4 go in, then p and m meet a digit position and are lost: "13:4_ __".
void UserInputTest::timeFieldHoldsOnlyWhatTheMaskAllows_data() {
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("content");  // the field afterwards; it held "07:30 AM", all selected
    QTest::addColumn<QString>("stored");   // a time of day in its one form, anything else as it is
    // Text with nothing that fits leaves the selected 07:30 AM alone instead of deleting it.
    // Content and stored differ in one row: "12:34 pm" keeps its small letters in the field and is
    // saved as "12:34 PM".
    const struct {
        const char* name;
        QString text;
        QString content;
        QString stored;
    } texts[] = {
        {"printable ASCII in order", printableAscii(), QStringLiteral("01:23 AB"),
         QStringLiteral("01:23 AB")},
        {"printable ASCII reversed",
         [] {
             QString s = printableAscii();
             std::reverse(s.begin(), s.end());
             return s;
         }(),
         QStringLiteral("_9:87 __"), QStringLiteral("_9:87 __")},
        {"other digits and letters",
         QStringLiteral(
             "\u0661\u0662:\u0663\u0664 \u0635 \uff11\uff12\uff21\uff2d \u00e9\u00df\u03a9"
             "\u4e2d\U0001F600\u0301\u200f\u00a0\u01c5"),
         QStringLiteral("07:30 AM"), QStringLiteral("07:30 AM")},
        {"ASCII among other scripts", QStringLiteral("1\uff123\u06644\u00a0p\u00e9m"),
         QStringLiteral("13:4_ __"), QStringLiteral("13:4_ __")},
        {"separators typed", QStringLiteral("12:34 pm"), QStringLiteral("12:34 pm"),
         QStringLiteral("12:34 PM")},
        {"too long", QStringLiteral("123456789012AMPM"), QStringLiteral("12:34 AM"),
         QStringLiteral("12:34 AM")},
    };
    // Six texts by three paths make 18 rows; SetText is left out, as no user input goes that way.
    for (const auto& t : texts) {
        QTest::addRow("%s, typed", t.name) << Path::Keyboard << t.text << t.content << t.stored;
        QTest::addRow("%s, pasted", t.name) << Path::Clipboard << t.text << t.content << t.stored;
        QTest::addRow("%s, input method", t.name)
            << Path::InputMethod << t.text << t.content << t.stored;
    }
}

void UserInputTest::timeFieldHoldsOnlyWhatTheMaskAllows() {
    QFETCH(Path, path);
    QFETCH(QString, text);
    QFETCH(QString, content);
    auto p = TestProgram::started(kFile, kMorning);
    AlarmEditor* e = p->openEditorFromMenu(1);
    QVERIFY(e);
    QTRY_VERIFY(e->MaskedEdit1->hasFocus());
    // Focus and selection may arrive with later events, so both are waited for. All 8 characters
    // of "07:30 AM" must be selected before entering, or the new text would mix with the old.
    QTRY_COMPARE(e->MaskedEdit1->selLength(), 8);
    enter(e->MaskedEdit1, text, path);
    QCOMPARE(e->MaskedEdit1->content(), content);
    QCOMPARE(e->MaskedEdit1->text(), content);  // focused: the positions as they stand
    qInfo("%lld characters entered, the field holds \"%s\"", qlonglong(text.size()),
          qPrintable(content));

    // Stored and loaded back the same by the next editor.
    e->Command1->click();
    // QTEST compares with the row's "stored" column directly, which is why that column is not
    // fetched above.
    QTEST(p->reg().settings().read(u"Alarms", u"Alarm1Time"), "stored");
    TestProgram::settle();
    QTEST(p->editor(1).MaskedEdit1->formattedText(), "stored");
}

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(UserInputTest)
#include "test_userinput.moc"
