// The time field: the mask model on its own first, with no window, then the widget around it.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <utility>

#include "toolkit/MaskedEdit.h"
#include "toolkit/TimeFormat.h"
#include "toolkit/TimeMask.h"

namespace {

// The mask with a selection [start, end); start == end is the caret.
struct Field {
    // Starts blank, as "__:__ __", so a script that types nothing leaves that content.
    TimeMask mask;
    int start = 0;
    int end = 0;

    // The mask operations return a new mask with a caret and leave the one they were called on
    // alone, so nothing in the field changes until the result is copied in here.
    void apply(const std::optional<TimeMask::Edit>& edit) {
        if (!edit) return;  // refused: positions and selection stay as they were
        mask = edit->mask;
        // An accepted edit ends with a caret, not a range. Typing 5 over {3-5} in "12:34 pm"
        // leaves start and end both at 4, so the next character lands behind the 5 instead of
        // replacing a range again.
        start = end = edit->caret;
    }
};

// Plays a script on the mask alone: characters are typed one at a time, {bs} and {del} erase,
// {n} puts the caret at n and {n-m} selects the positions [n, m).
Field playOnMask(const QString& script) {
    Field f;
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] != u'{') {
            // One character per call, as a keyboard would send them: the first accepted character
            // clears a selection, and the following ones start from the caret it left.
            f.apply(f.mask.typeText(f.start, f.end, QStringView(script).mid(i, 1)));
            continue;
        }
        const qsizetype close = script.indexOf(u'}', i);
        if (close < 0) qFatal("bad mask script %s", qPrintable(script));
        const QString name = script.mid(i + 1, close - i - 1);
        // The loop's own increment then steps past the closing brace.
        i = close;
        if (name == QLatin1String("bs")) {
            f.apply(f.mask.eraseBackward(f.start, f.end));
        } else if (name == QLatin1String("del")) {
            f.apply(f.mask.eraseForward(f.start, f.end));
        } else {
            // "{3-5}" splits into 3 and 5, "{3}" into one part. Negative positions cannot be
            // written: "{-5}" splits into an empty part and 5, and the empty part fails the
            // conversion below. Such positions are tested in the table of single edits instead.
            const QStringList range = name.split(u'-');
            bool startOk = false;
            // Starts true because a lone number has no second part to convert.
            bool endOk = true;
            f.start = range[0].toInt(&startOk);
            f.end = range.size() > 1 ? range[1].toInt(&endOk) : f.start;
            if (!startOk || !endOk || range.size() > 2)
                qFatal("bad mask script %s", qPrintable(script));
        }
    }
    return f;
}

// A shown, active window with the field and a second widget to move the focus to.
struct Window {
    // Declared before the two children because members are initialised in this order and both take
    // its address as parent. The parent deletes them when it goes out of scope, so nothing here
    // frees them.
    QWidget window;
    MaskedEdit* edit = new MaskedEdit(&window);
    // The focus tests press Tab and Backtab on this widget and expect both to arrive at the field,
    // so a third focusable widget in the window would break them.
    QLineEdit* other = new QLineEdit(&window);

    Window() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
    }

    // Shows the window with the focus in the given one of the two.
    bool show(QWidget* focused) {
        // Set before the window is shown, so Qt remembers the widget and gives it the focus on
        // activation. The "first focus" row relies on this to see the focus arrive while the
        // window is coming up.
        focused->setFocus();
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active. The wait gives false on
        // a timeout, so callers wrap it in QVERIFY rather than go on to send keys.
        return QTest::qWaitForWindowActive(&window);
    }

    // The start has to come first, because setting it drops the length; the other way round would
    // leave a bare caret. The length is cut at the end of the text, which is why 65000 serves as
    // select-all.
    void select(int start, int length) {
        edit->setSelStart(start);
        edit->setSelLength(length);
    }
};

// Types a script into the widget: plain characters as themselves, {name} as a special key.
void play(QWidget* widget, const QString& script) {
    // Numbered positions from the mask scripts have no entry here, since a user reaches them by
    // keys: {0-8} on the mask becomes {all}, and {3} after typing "0730" becomes {left} three
    // times from position 6.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {QStringLiteral("bs"), {Qt::Key_Backspace, Qt::NoModifier}},
        {QStringLiteral("del"), {Qt::Key_Delete, Qt::NoModifier}},
        {QStringLiteral("left"), {Qt::Key_Left, Qt::NoModifier}},
        {QStringLiteral("right"), {Qt::Key_Right, Qt::NoModifier}},
        {QStringLiteral("home"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("end"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("sleft"), {Qt::Key_Left, Qt::ShiftModifier}},
        {QStringLiteral("all"), {Qt::Key_A, Qt::ControlModifier}},
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        // QTest::keyClick takes a plain char, so other characters are sent with their text spelled
        // out. For U+00E9 the key code is its upper case, U+00C9, while the text stays lower case
        // as typed.
        if (c.unicode() > 0x7f) {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
            continue;
        }
        if (c != u'{') {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        const qsizetype close = script.indexOf(u'}', i);
        const QString name = script.mid(i + 1, close - i - 1);
        // An unknown name has to stop the run here: looking up a missing key in a const QHash
        // gives a default-made value, and the test would then press a key that no script asked
        // for.
        if (close < 0 || !keys.contains(name)) qFatal("bad key script %s", qPrintable(script));
        QTest::keyClick(widget, keys[name].first, keys[name].second);
        i = close;
    }
}

// A null QTime in a table stands for "no time". The first comparison returns from this function
// when the two disagree, so the optional is dereferenced only when it holds a value. A failure
// here does not return from the calling test, it only marks it failed.
void compareTime(const std::optional<QTime>& actual, const QTime& expected) {
    QCOMPARE(actual.has_value(), expected.isValid());
    if (expected.isValid()) QCOMPARE(*actual, expected);
}

// What a screen reader would be told. The interface belongs to Qt and is not deleted here; when
// there is none, the placeholder text makes the comparison fail with a readable message.
QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Value) : QStringLiteral("<no interface>");
}

// Sets out the position numbers used throughout: digits at 0, 1, 3 and 4, the colon at 2, the
// space at 5, letters at 6 and 7. Position 8 is the caret behind the last letter. "_" marks a
// position not filled in.
const QString kEmpty = QStringLiteral("__:__ __");

// Where a table's cases are played: on the mask alone, or on the widget around it.
enum class On { Mask, Field };

// The typing cases: the script on the mask and the same edit as keys on the field, and what
// either leaves. The field takes the cases that show each way a key reaches it; the mask's own
// rules are the rest, played on the mask only (no field script).
void addTypingRows(On on) {
    // The columns must match the order and types of the values streamed into each row at the end
    // of this function; Qt Test checks this only at run time.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QTime>("time");  // null: not a time of day

    struct Case {
        const char* name;
        QString onMask;
        QString onField;  // empty: the mask only
        // What was typed, kept as it stands: "1930" stays "19:30 __", and "pm" stays lower case.
        QString content;
        // What is shown without the focus. A complete time becomes upper-case 12-hour text, so
        // "19:30 __" reads "07:30 PM"; content that is not a time is shown unchanged, as with
        // "07:60 am".
        QString display;
        QTime time;
    };
    // clang-format off
    const Case cases[] = {
        {"am", "0730AM", "0730AM", "07:30 AM", "07:30 AM", QTime(7, 30)},
        {"pm with typed separators", "07:30 PM", "", "07:30 PM", "07:30 PM", QTime(19, 30)},
        {"lower-case pm", "0730pm", "0730pm", "07:30 pm", "07:30 PM", QTime(19, 30)},
        {"mixed-case am", "1159aM", "", "11:59 aM", "11:59 AM", QTime(11, 59)},
        {"24-hour afternoon", "1930", "1930", "19:30 __", "07:30 PM", QTime(19, 30)},
        {"24-hour after midnight", "0015", "", "00:15 __", "12:15 AM", QTime(0, 15)},
        {"24-hour last minute", "2359", "", "23:59 __", "11:59 PM", QTime(23, 59)},
        {"24-hour morning", "0905", "", "09:05 __", "09:05 AM", QTime(9, 5)},
        {"12 am is midnight", "1200am", "", "12:00 am", "12:00 AM", QTime(0, 0)},
        {"12 pm is noon", "1200PM", "", "12:00 PM", "12:00 PM", QTime(12, 0)},
        {"1 pm", "0100pm", "", "01:00 pm", "01:00 PM", QTime(13, 0)},

        {"hour 13 with pm", "1300PM", "", "13:00 PM", "13:00 PM", QTime()},
        {"hour 0 with am", "0000AM", "", "00:00 AM", "00:00 AM", QTime()},
        {"hour 24", "2400", "", "24:00 __", "24:00 __", QTime()},
        {"minutes 60", "0760am", "", "07:60 am", "07:60 am", QTime()},
        {"minutes 60 24-hour", "1960", "", "19:60 __", "19:60 __", QTime()},
        {"incomplete minutes", "075", "075", "07:5_ __", "07:5_ __", QTime()},
        {"hour only", "07", "", "07:__ __", "07:__ __", QTime()},
        {"nothing typed", "", "", kEmpty, kEmpty, QTime()},
        {"one letter", "0730A", "", "07:30 A_", "07:30 A_", QTime()},
        {"unknown letters", "0730XY", "", "07:30 XY", "07:30 XY", QTime()},

        // Refused characters leave the caret where it was, so the next one lands there.
        {"letters in digit positions", "a0b7c3d0", "", "07:30 __", "07:30 AM", QTime(7, 30)},
        {"digits in letter positions", "07301p2m", "", "07:30 pm", "07:30 PM", QTime(19, 30)},
        {"symbols and spaces refused", "0#7-3 0!a.m", "0#7-3 0!a.m",
         "07:30 am", "07:30 AM", QTime(7, 30)},
        {"separator in a digit position", "7:30", "", "73:0_ __", "73:0_ __", QTime()},
        {"typing past the end refused", "0730pmx5", "", "07:30 pm", "07:30 PM", QTime(19, 30)},
        {"non-ASCII letter refused", QStringLiteral("0730\u00e9m"), QStringLiteral("0730\u00e9m"),
         "07:30 m_", "07:30 m_", QTime()},
        {"prompt blanks a position", "0730pm{0}_", "0730pm{home}_",
         "_7:30 pm", "_7:30 pm", QTime()},

        {"backspace from the end", "0730pm{bs}", "0730pm{bs}", "07:30 p_", "07:30 p_", QTime()},
        {"backspace steps over separators", "0730pm{bs}{bs}{bs}", "",
         "07:3_ __", "07:3_ __", QTime()},
        {"backspace over the colon", "0730{3}{bs}", "0730{left}{left}{left}{bs}",
         "0_:30 __", "0_:30 __", QTime()},
        {"backspace then retype", "0731{bs}0pm", "", "07:30 pm", "07:30 PM", QTime(19, 30)},
        {"backspace at the start", "{0}{bs}0730", "{home}{bs}0730",
         "07:30 __", "07:30 AM", QTime(7, 30)},
        {"delete clears forward", "0730{0}{del}{del}", "0730{home}{del}{del}",
         "__:30 __", "__:30 __", QTime()},
        {"delete on the colon", "0730{2}{del}", "0730{home}{right}{right}{del}",
         "07:_0 __", "07:_0 __", QTime()},
        {"overtyping in place", "0730pm{0}1", "0730pm{home}1", "17:30 pm", "17:30 pm", QTime()},
        {"typing over select-all", "0730pm{0-8}1145", "0730pm{all}1145",
         "11:45 __", "11:45 AM", QTime(11, 45)},
        {"typing over part of the content", "1234pm{3-5}5",
         "1234pm{left}{left}{left}{sleft}{sleft}5", "12:5_ pm", "12:5_ pm", QTime()},
        {"refused character keeps the selection", "0730pm{0-8}x", "0730pm{all}x",
         "07:30 pm", "07:30 PM", QTime(19, 30)},
        {"backspace clears a selection", "0730pm{0-8}{bs}", "0730pm{all}{bs}",
         kEmpty, kEmpty, QTime()},
        {"delete clears a selection", "1234pm{5-8}{del}", "1234pm{sleft}{sleft}{sleft}{del}",
         "12:34 __", "12:34 PM", QTime(12, 34)},
    };
    // clang-format on
    for (const Case& c : cases) {
        const QString& keys = on == On::Mask ? c.onMask : c.onField;
        // An empty script cannot be told from a mask-only case, so "nothing typed" is not played
        // on the field. On the mask the same empty script is a real case that expects a blank
        // field.
        if (on == On::Field && keys.isEmpty()) continue;
        QTest::newRow(c.name) << keys << c.content << c.display << c.time;
    }
}

// The loading cases; which texts load, and as what, is the mask's part, and the field shows
// what it loaded for a few of them.
void addLoadRows(On on) {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("display");

    struct Case {
        const char* name;
        QString text;
        // Loading is all or nothing: a text that fits every position is kept as it is, even with
        // an impossible hour such as 13, and any other text leaves the field blank. Nothing is
        // repaired, so "7:30 AM" does not become "07:30 AM".
        QString content;
        QString display;
        bool onField;
    };
    // clang-format off
    const Case cases[] = {
        {"stored pm", "07:30 PM", "07:30 PM", "07:30 PM", true},
        {"lower case", "07:30 pm", "07:30 pm", "07:30 PM", true},
        {"24-hour", "19:30 __", "19:30 __", "07:30 PM", true},
        {"midnight 24-hour", "00:00 __", "00:00 __", "12:00 AM", false},
        {"all prompts", kEmpty, kEmpty, kEmpty, false},
        {"prompts anywhere", "_7:3_ P_", "_7:3_ P_", "_7:3_ P_", true},
        {"invalid hour kept", "13:00 PM", "13:00 PM", "13:00 PM", false},
        {"unknown letters kept", "07:30 XY", "07:30 XY", "07:30 XY", false},

        {"one-space default", " ", kEmpty, kEmpty, true},
        {"empty", "", kEmpty, kEmpty, false},
        {"single-digit hour", "7:30 AM", kEmpty, kEmpty, false},
        {"word", "abc", kEmpty, kEmpty, true},
        {"300 characters", QString(300, u'7'), kEmpty, kEmpty, false},
        {"trailing space", "07:30 PM ", kEmpty, kEmpty, false},
        {"wrong separator", "07.30 PM", kEmpty, kEmpty, false},
        {"prompt on the colon", "07_30 PM", kEmpty, kEmpty, false},
        {"prompt on the space", "07:30_PM", kEmpty, kEmpty, false},
        {"letter in a digit position", "0a:30 PM", kEmpty, kEmpty, false},
        {"digit in a letter position", "07:30 P1", kEmpty, kEmpty, false},
        {"space in a letter position", "07:30 P ", kEmpty, kEmpty, false},
        {"full-width digits", QStringLiteral("\uff10\uff17:30 PM"), kEmpty, kEmpty, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (on == On::Mask || c.onField) QTest::newRow(c.name) << c.text << c.content << c.display;
    }
}

// An edit of the mask against what it should leave: after empty means it is refused.
void compareEdit(const std::optional<TimeMask::Edit>& edit, const QString& after, int caret) {
    // An empty string is free to mean "refused" because a blank mask is still eight characters
    // long, "__:__ __".
    QCOMPARE(edit.has_value(), !after.isEmpty());
    // Both sides agree on a refusal by now. The caret in such a row is a filler and is not
    // compared.
    if (!edit) return;
    QCOMPARE(edit->mask.content(), after);
    QCOMPARE(edit->caret, caret);
}

}  // namespace

// Qt Test runs these private slots in the order declared, and a slot with a matching _data slot
// once for each row. The mask tests come first, so a broken rule shows there before it shows in
// the widget tests that depend on it.
class TestMaskedEdit : public QObject {
    Q_OBJECT

private slots:
    // The mask model, no window.
    void maskTyping_data();
    void maskTyping();
    void maskTypeText_data();
    void maskTypeText();
    void maskErase_data();
    void maskErase();
    void maskLoadText_data();
    void maskLoadText();
    void maskTimeOfDayMatchesParsedText();

    // The widget.
    void typing_data();
    void typing();
    void loadText_data();
    void loadText();
    void paste_data();
    void paste();
    void pasteFromContextMenu();
    void cutClearsPositions();
    void otherInputPathsGoThroughMask();
    void editsBypassingMaskAreTurnedAway();
    void focusSwitchesView_data();
    void focusSwitchesView();
    void focusGained_data();
    void focusGained();
    void focusGainedOnEveryVisit();
    void clickWithoutSelectionPlacesCaret();
    void focusingPressKeepsSelectionWhileMouseMoves();
    void caretStepsOverSeparators();
    void selection_data();
    void selection();
};

void TestMaskedEdit::maskTyping_data() {
    addTypingRows(On::Mask);
}

// Reads one mask in three ways: "1930" has the content "19:30 __", the display "07:30 PM" and the
// time 19:30. All three are checked on every row because a change to one must not leak into
// another.
void TestMaskedEdit::maskTyping() {
    QFETCH(QString, keys);
    QFETCH(QString, content);
    QFETCH(QString, display);
    QFETCH(QTime, time);

    const TimeMask mask = playOnMask(keys).mask;
    QCOMPARE(mask.content(), content);
    QCOMPARE(mask.formattedText(), display);
    compareTime(mask.timeOfDay(), time);
}

void TestMaskedEdit::maskTypeText_data() {
    // clang-format off
    QTest::addColumn<QString>("before");
    // Start and end are passed as written, out of range or reversed included; bringing them into 0
    // to 8 is the mask's job, and the last three rows pin down how.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");  // empty: refused, nothing changes
    QTest::addColumn<int>("caret");

    QTest::newRow("first digit") << kEmpty << 0 << 0 << "0" << "0_:__ __" << 1;
    // The 7 fills position 1. The caret would come to rest on the colon at 2, so it goes on to 3,
    // where the next digit belongs.
    QTest::newRow("caret steps over the colon") << kEmpty << 0 << 0 << "07" << "07:__ __" << 3;
    QTest::newRow("caret steps over the space") << "07:3_ __" << 4 << 4 << "0" << "07:30 __" << 6;
    QTest::newRow("last position") << "07:30 p_" << 7 << 7 << "m" << "07:30 pm" << 8;
    QTest::newRow("colon typed on the colon") << "07:__ __" << 2 << 2 << ":" << "07:__ __" << 3;
    QTest::newRow("space typed on the space") << "07:30 __" << 5 << 5 << " " << "07:30 __" << 6;
    // Only the colon itself is accepted on the colon's position; a digit typed there goes to the
    // next one it can fill, so the 3 lands at position 3 and the caret at 4.
    QTest::newRow("digit typed on the colon") << "07:__ __" << 2 << 2 << "3" << "07:3_ __" << 4;
    // With no character accepted the whole edit is refused, rather than returned as an edit that
    // changes nothing.
    QTest::newRow("colon in a digit position") << "07:__ __" << 3 << 3 << ":" << "" << 0;
    // The prompt character is accepted input: it blanks the position and moves on, like a delete
    // at the caret.
    QTest::newRow("prompt") << "07:30 pm" << 0 << 0 << "_" << "_7:30 pm" << 1;
    // The range [3, 8) is cleared first, giving "12:__ __", and then the 5 goes in at position 3.
    // The letters go too, although only one digit was typed.
    QTest::newRow("range cleared, then typed") << "12:34 pm" << 3 << 8 << "5" << "12:5_ __" << 4;
    // Refused characters are skipped one by one and do not end the input: x, - and y fall away, 1
    // fills position 0, 2 fills position 1, z falls away, and the caret ends at 3 beyond the
    // colon.
    QTest::newRow("some characters accepted") << kEmpty << 0 << 0 << "x1-y2z" << "12:__ __" << 3;
    // The range may be cleared only if something is accepted; otherwise a mistyped key over
    // select-all would wipe the field.
    QTest::newRow("nothing accepted keeps the range") << "12:34 pm" << 0 << 8 << "x" << "" << 0;
    QTest::newRow("empty text keeps the range") << "12:34 pm" << 0 << 8 << "" << "" << 0;
    QTest::newRow("past the end") << "07:30 pm" << 8 << 8 << "5" << "" << 0;
    // The start is raised to 0 and the end stays 3, so [0, 3) is cleared to "__:30 pm" before the
    // 1 goes in.
    QTest::newRow("negative start") << "07:30 pm" << -5 << 3 << "1" << "1_:30 pm" << 1;
    QTest::newRow("start past the end") << "07:30 pm" << 20 << 25 << "1" << "" << 0;
    // A reversed range counts as a caret at start, so 9 replaces the digit at position 4 and the
    // caret steps over the space to 6. Swapping the ends instead would have put the 9 at position
    // 3 and given "07:90 pm".
    QTest::newRow("end before start") << "07:30 pm" << 4 << 2 << "9" << "07:39 pm" << 6;
    // clang-format on
}

void TestMaskedEdit::maskTypeText() {
    QFETCH(QString, before);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(int, caret);

    // The "before" text has to fit the mask exactly, since loading anything else gives a blank
    // mask and the row would then test a different edit.
    compareEdit(TimeMask::fromText(before).typeText(start, end, text), after, caret);
}

// How the field is erased.
enum class Erase { Backward, Forward };
// Lets a test table column hold the enum. The macro specialises a Qt template, so it stands
// outside the anonymous namespace above and ahead of the first use.
Q_DECLARE_METATYPE(Erase)

void TestMaskedEdit::maskErase_data() {
    // clang-format off
    QTest::addColumn<Erase>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("after");  // empty: nothing to erase, nothing changes
    QTest::addColumn<int>("caret");

    const QString full = QStringLiteral("07:30 pm");
    QTest::newRow("backspace at the end") << Erase::Backward << full << 8 << 8 << "07:30 p_" << 7;
    // The caret is at 6, behind the space at 5. Backspace skips the separator, blanks position 4
    // and leaves the caret there. Nothing moves left to close the gap, here or in any other row.
    QTest::newRow("backspace over the space") << Erase::Backward << full << 6 << 6 << "07:3_ pm"
                                              << 4;
    QTest::newRow("backspace over the colon") << Erase::Backward << full << 3 << 3 << "0_:30 pm"
                                              << 1;
    // A blank position still counts as a step: the content stays the same, yet the edit is
    // returned because the caret moves from 6 to 4. Only a caret with nothing before it is
    // refused.
    QTest::newRow("backspace on a blank moves back") << Erase::Backward << "07:__ __" << 6 << 6
                                                     << "07:__ __" << 4;
    QTest::newRow("backspace at the start") << Erase::Backward << full << 0 << 0 << "" << 0;
    // Blanks positions 3, 4 and 6 and leaves the colon and the space. The caret goes to the start
    // of the range, 2, and does not step over the colon as it does after typing.
    QTest::newRow("backspace on a range") << Erase::Backward << full << 2 << 7 << "07:__ _m" << 2;
    QTest::newRow("backspace on a range past the end")
        << Erase::Backward << full << 6 << 99 << "07:30 __" << 6;
    // The caret moves on to 1, because the text behind the blanked position does not slide up.
    // Staying at 0 would make a second delete blank the same position again.
    QTest::newRow("delete at the start") << Erase::Forward << full << 0 << 0 << "_7:30 pm" << 1;
    // Position 2 cannot be erased, so the next digit at 3 is blanked and the caret ends behind it
    // at 4.
    QTest::newRow("delete on the colon") << Erase::Forward << full << 2 << 2 << "07:_0 pm" << 4;
    QTest::newRow("delete on the space") << Erase::Forward << full << 5 << 5 << "07:30 _m" << 7;
    QTest::newRow("delete on a blank moves on") << Erase::Forward << "07:__ __" << 3 << 3
                                                << "07:__ __" << 4;
    QTest::newRow("delete at the end") << Erase::Forward << full << 8 << 8 << "" << 0;
    // A range collapses to its start whichever key erased it, so the caret is 0 here and not 8.
    QTest::newRow("delete on everything") << Erase::Forward << full << 0 << 8 << kEmpty << 0;
    QTest::newRow("delete before the start") << Erase::Forward << full << -3 << -3 << "_7:30 pm"
                                             << 1;
    // clang-format on
}

void TestMaskedEdit::maskErase() {
    QFETCH(Erase, way);
    QFETCH(QString, before);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, after);
    QFETCH(int, caret);

    const TimeMask mask = TimeMask::fromText(before);
    compareEdit(
        way == Erase::Backward ? mask.eraseBackward(start, end) : mask.eraseForward(start, end),
        after, caret);
}

void TestMaskedEdit::maskLoadText_data() {
    addLoadRows(On::Mask);
}

void TestMaskedEdit::maskLoadText() {
    QFETCH(QString, text);
    QFETCH(QString, content);
    QFETCH(QString, display);

    const TimeMask mask = TimeMask::fromText(text);
    QCOMPARE(mask.content(), content);
    QCOMPARE(mask.formattedText(), display);
    // A text fits exactly when loading keeps it unchanged. The rejected rows all load as the blank
    // field, which differs from each of their texts, so the single comparison covers both
    // outcomes.
    QCOMPARE(TimeMask::fitsMask(text), text == content);

    // Storing the display text and loading it again gives the same display text.
    QCOMPARE(TimeMask::fromText(mask.formattedText()).formattedText(), display);
}

// The gauge may read the field's time of day instead of parsing its formatted text only while
// the two agree; any content on which they differ shows up here.
void TestMaskedEdit::maskTimeOfDayMatchesParsedText() {
    // Every hour and minute from 00 to 99 with prompts anywhere among the digits, and in each
    // letter position the prompt, A a P p M m and X for any other letter: both cases of each
    // letter of AM/PM, those letters in the wrong place ("MA") and a letter that is neither.
    // 11^4 * 8^2 = 937,024 contents, against 11^4 * 53^2 = 41,126,569 with every letter.
    const QString digits = QStringLiteral("_0123456789");
    const QString letters = QStringLiteral("_AaPpMmX");
    // Counts the contents that are a time of day, to be checked against the expected total at the
    // end.
    int times = 0;
    const auto check = [&](const QString& text) {
        const TimeMask mask = TimeMask::fromText(text);
        // Every generated text must fit the mask. If one did not, a blank mask would be loaded in
        // its place and the checks below would pass without having looked at this text.
        if (mask.content() != text) QFAIL(qPrintable(text + QStringLiteral(" not kept")));
        const std::optional<QTime> time = mask.timeOfDay();
        const QString shown = mask.formattedText();
        // Both sides have to agree on "no time" as well as on the time itself, so an incomplete
        // field must show a text that the parser gives no time for.
        if (time != timefmt::parseTimeOfDay(shown))
            QFAIL(qPrintable(text + QStringLiteral(" reads apart from ") + shown));
        if (!time && shown != text) QFAIL(qPrintable(text + QStringLiteral(" shown as ") + shown));
        // The editor stores the formatted time and loads it back.
        if (time && TimeMask::fromText(shown).timeOfDay() != time)
            QFAIL(qPrintable(text + QStringLiteral(" changes once stored as ") + shown));
        if (time) ++times;
    };

    QElapsedTimer clock;
    clock.start();
    // The positions to fill and what each takes, counted through with the last one fastest.
    const std::pair<int, QString> positions[] = {{0, digits}, {1, digits},  {3, digits},
                                                 {4, digits}, {6, letters}, {7, letters}};
    int contents = 1;
    for (const auto& [at, chars] : positions) contents *= int(chars.size());
    // The colon and the space come from here, since the loop below writes only positions 0, 1, 3,
    // 4, 6 and 7. Writing to the copy leaves kEmpty itself untouched.
    QString text = kEmpty;
    for (int n = 0; n < contents; ++n) {
        // Reads n as a number whose last two digits are in base 8 and the rest in base 11. For n =
        // 9, position 7 takes 9 % 8 = 1, an A, and leaves 1, so position 6 takes an A too; the
        // rest take index 0, the prompt, which gives "__:__ AA".
        int rest = n;
        for (int i = int(std::size(positions)) - 1; i >= 0; --i) {
            const auto& [at, chars] = positions[i];
            text[at] = chars[rest % chars.size()];
            rest /= int(chars.size());
        }
        check(text);
        // QFAIL inside the lambda returns only from the lambda. Without this check the loop would
        // run on and report a failure for every further content that breaks the same rule.
        if (QTest::currentTestFailed()) return;
    }
    // 24 * 60 with the letters blank, and 12 * 60 for each of Am AM am aM Pm PM pm pM.
    QCOMPARE(times, 24 * 60 + 8 * 12 * 60);
    qInfo("%d contents in %lld ms", contents, clock.elapsed());
}

void TestMaskedEdit::typing_data() {
    addTypingRows(On::Field);
}

void TestMaskedEdit::typing() {
    QFETCH(QString, keys);
    QFETCH(QString, content);
    QFETCH(QString, display);
    QFETCH(QTime, time);

    Window w;
    QVERIFY(w.show(w.edit));
    QVERIFY(w.edit->hasFocus());

    // The same edits as on the mask, but arriving as key events, so the widget's own handling of
    // keys, selection and caret is tested along with the mask's rules.
    play(w.edit, keys);
    QCOMPARE(w.edit->content(), content);
    QCOMPARE(w.edit->text(), content);  // the prompt view while focused
    QCOMPARE(w.edit->formattedText(), display);
    compareTime(w.edit->timeOfDay(), time);

    // Leaving the field switches the text to the display form: after "1930" it goes from "19:30
    // __" to "07:30 PM". The content must not follow, or the user would come back to something
    // other than what was typed.
    w.other->setFocus();
    QVERIFY(!w.edit->hasFocus());
    QCOMPARE(w.edit->text(), display);
    QCOMPARE(w.edit->content(), content);
}

void TestMaskedEdit::loadText_data() {
    addLoadRows(On::Field);
}

void TestMaskedEdit::loadText() {
    QFETCH(QString, text);
    QFETCH(QString, content);
    QFETCH(QString, display);

    Window w;
    // The focus is on the other widget, so text() gives the display form in the comparisons that
    // follow.
    QVERIFY(w.show(w.other));
    w.edit->loadText(QStringLiteral("11:11 AM"));  // so that "leaves it empty" is visible

    w.edit->loadText(text);
    QCOMPARE(w.edit->content(), content);
    QCOMPARE(w.edit->formattedText(), display);
    QCOMPARE(w.edit->text(), display);

    // Storing the display text and loading it again gives the same display text.
    w.edit->loadText(w.edit->formattedText());
    QCOMPARE(w.edit->formattedText(), display);

    w.edit->setFocus();
    // Loaded afresh because the round trip above replaced the content: "19:30 __" had become
    // "07:30 PM". With the focus in the field, loading has to show the content, not the display
    // form.
    w.edit->loadText(text);
    QCOMPARE(w.edit->text(), content);
}

// How clipboard text reaches the field.
enum class PasteWay { CtrlV, ShiftInsert, Slot };
Q_DECLARE_METATYPE(PasteWay)

void TestMaskedEdit::paste_data() {
    QTest::addColumn<PasteWay>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("after");

    struct Case {
        const char* name;
        QString before;
        int selStart;
        int selLength;
        // Goes through the mask character by character, with the refused ones dropped. "7:30 AM"
        // is not read as a time: 7 fills position 0, the colon is refused at 1, 3 fills 1, 0 fills
        // 3, and the rest is refused at 4, which leaves "73:0_ __".
        QString clipboard;
        QString after;
    };
    // clang-format off
    const Case cases[] = {
        {"stored form into empty", kEmpty, 0, 0, "07:30 PM", "07:30 PM"},
        {"digits only", kEmpty, 0, 0, "0730", "07:30 __"},
        {"over select-all", "11:45 am", 0, 65000, "0915", "09:15 __"},
        {"at the caret", "12:__ __", 3, 0, "45pm", "12:45 pm"},
        {"over part of a selection", "12:34 pm", 3, 5, "5", "12:5_ __"},
        {"garbage changes nothing", "11:45 am", 0, 65000, "garbage!", "11:45 am"},
        {"garbage around digits", kEmpty, 0, 0, "x1-y2z", "12:__ __"},
        {"digits over letter positions", kEmpty, 6, 2, "42", kEmpty},
        {"stray separators refused", kEmpty, 0, 0, "7:30 AM", "73:0_ __"},
        {"longer than the field", kEmpty, 0, 0, "12:34 PM and 5678", "12:34 PM"},
        {"300 digits", kEmpty, 0, 0, QString(300, u'9'), "99:99 __"},
        {"300 letters", "11:45 am", 0, 0, QString(300, u'z'), "11:45 am"},
        {"copied blanks", "11:45 am", 0, 65000, "__:30 __", "__:30 __"},
        {"line breaks and tabs", kEmpty, 0, 0, "07\n30\tpm", "07:30 pm"},
        {"full-width digits", kEmpty, 0, 0, QStringLiteral("\uff10\uff17"), kEmpty},
        {"empty clipboard", "11:45 am", 0, 65000, "", "11:45 am"},
    };
    // clang-format on
    const std::pair<const char*, PasteWay> ways[] = {{"ctrl+v", PasteWay::CtrlV},
                                                     {"shift+insert", PasteWay::ShiftInsert},
                                                     {"paste()", PasteWay::Slot}};
    // Every clipboard text is pasted in each way, 16 cases by 3 ways, so a route that went around
    // the mask would fail under its own name, such as "ctrl+v: digits only".
    for (const auto& [wayName, way] : ways) {
        for (const Case& c : cases) {
            QTest::addRow("%s: %s", wayName, c.name)
                << way << c.before << c.selStart << c.selLength << c.clipboard << c.after;
        }
    }
}

void TestMaskedEdit::paste() {
    QFETCH(PasteWay, way);
    QFETCH(QString, before);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    QFETCH(QString, after);

    Window w;
    QVERIFY(w.show(w.edit));
    w.edit->loadText(before);
    w.select(selStart, selLength);
    // Set for each row because the clipboard is shared by the whole application and still holds
    // what the last row or test put there.
    QGuiApplication::clipboard()->setText(clipboard);

    switch (way) {
        case PasteWay::CtrlV:
            QTest::keyClick(w.edit, Qt::Key_V, Qt::ControlModifier);
            break;
        case PasteWay::ShiftInsert:
            QTest::keyClick(w.edit, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case PasteWay::Slot:
            w.edit->paste();
            break;
    }
    QCOMPARE(w.edit->content(), after);
    // The field has the focus, so the visible text must equal the content; a difference would mean
    // the paste reached the line edit without the mask.
    QCOMPARE(w.edit->text(), after);
}

void TestMaskedEdit::pasteFromContextMenu() {
    Window w;
    QVERIFY(w.show(w.edit));
    w.edit->loadText(QStringLiteral("11:45 am"));
    w.select(0, 65000);
    QGuiApplication::clipboard()->setText(QStringLiteral("x0915"));

    bool triggered = false;
    // Armed before the event is sent because the check right after sendEvent needs the paste to be
    // done. The timer can fire in time only if the menu runs an event loop of its own until it is
    // closed.
    QTimer::singleShot(0, w.edit, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Looked up by object name, which does not change with the translated label of the menu
        // entry.
        if (auto* action = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
            action->trigger();
            triggered = true;
        }
        // Closed even if the entry was not found, so the menu does not stay open waiting for a
        // user; the test then fails on the flag.
        menu->close();
    });
    const QPoint at = w.edit->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.edit->mapToGlobal(at));
    QApplication::sendEvent(w.edit, &event);

    QVERIFY(triggered);
    QCOMPARE(w.edit->content(), QStringLiteral("09:15 __"));
}

void TestMaskedEdit::cutClearsPositions() {
    Window w;
    QVERIFY(w.show(w.edit));
    w.edit->loadText(QStringLiteral("07:30 PM"));
    // Selects positions 2 to 4, the colon and both minute digits, to have a separator inside the
    // cut.
    w.select(2, 3);

    QTest::keyClick(w.edit, Qt::Key_X, Qt::ControlModifier);
    // The clipboard gets the selected text with its colon, while the field loses only the digits.
    // Removing three characters outright would have shifted the letters out of their positions.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(":30"));
    QCOMPARE(w.edit->content(), QStringLiteral("07:__ PM"));
    QCOMPARE(w.edit->selStart(), 2);
}

void TestMaskedEdit::otherInputPathsGoThroughMask() {
    Window w;
    QVERIFY(w.show(w.edit));

    QInputMethodEvent commit;
    // An input method hands over several characters at once and without key events; the x has to
    // be dropped here just as it is from typed text.
    commit.setCommitString(QStringLiteral("07x30"));
    QApplication::sendEvent(w.edit, &commit);
    QCOMPARE(w.edit->content(), QStringLiteral("07:30 __"));

    // Text still being composed, with nothing committed. It must not enter the content, although
    // the two letters would fit the blank positions.
    QInputMethodEvent composing(QStringLiteral("pm"), {});
    QApplication::sendEvent(w.edit, &composing);
    QCOMPARE(w.edit->content(), QStringLiteral("07:30 __"));

    w.edit->loadText(kEmpty);
    QMimeData data;
    data.setText(QStringLiteral("12-30 pm!"));
    // Two pixels from the left edge, so the drop falls at position 0.
    const QPoint at(2, w.edit->height() / 2);
    // Sent in the order of a real drag: enter, move, drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.edit, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.edit, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.edit, &drop);
    // The dash is refused, and so is the typed space, since the caret has already stepped over the
    // mask's own space to 6; the exclamation mark finds no position left.
    QCOMPARE(w.edit->content(), QStringLiteral("12:30 pm"));
}

void TestMaskedEdit::editsBypassingMaskAreTurnedAway() {
    Window w;
    QVERIFY(w.show(w.edit));
    w.edit->loadText(QStringLiteral("11:45 am"));
    // insert(), paste(), setText() and clear() are not virtual in QLineEdit, so calling them
    // through this pointer runs the base versions, whatever MaskedEdit declares under the same
    // names.
    QLineEdit* base = w.edit;
    QSignalSpy changed(w.edit, &QLineEdit::textChanged);

    base->setCursorPosition(0);
    // In a plain line edit this would give "9911:45 am", two characters too long for the mask.
    base->insert(QStringLiteral("99"));
    QCOMPARE(w.edit->content(), QStringLiteral("11:45 am"));
    QCOMPARE(w.edit->text(), QStringLiteral("11:45 am"));
    QCOMPARE(changed.count(), 0);  // undone before anyone was told

    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    base->paste();
    QCOMPARE(w.edit->text(), QStringLiteral("11:45 am"));

    w.edit->setSelStart(8);
    // In a plain line edit this shortcut can delete a whole word, which would shorten the text
    // instead of blanking positions.
    QTest::keyClick(w.edit, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(w.edit->text(), QStringLiteral("11:45 am"));

    // A text that does not fit leaves the old content in place. loadText() differs here: it blanks
    // the field for such a text.
    base->setText(QStringLiteral("garbage"));
    QCOMPARE(w.edit->content(), QStringLiteral("11:45 am"));
    QCOMPARE(w.edit->text(), QStringLiteral("11:45 am"));

    // Setting a text directly is not refused as such: one that fits the mask is taken over as the
    // new content.
    base->setText(QStringLiteral("19:30 __"));
    QCOMPARE(w.edit->content(), QStringLiteral("19:30 __"));

    // Clearing is the exception among texts that do not fit: it gives the blank mask, not an empty
    // string and not the old content.
    base->clear();
    QCOMPARE(w.edit->content(), kEmpty);
    QCOMPARE(w.edit->text(), kEmpty);
}

void TestMaskedEdit::focusSwitchesView_data() {
    // clang-format off
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("unfocused");

    QTest::newRow("24-hour") << "19:30 __" << "07:30 PM";
    QTest::newRow("lower-case pm") << "07:30 pm" << "07:30 PM";
    QTest::newRow("midnight") << "00:15 __" << "12:15 AM";
    QTest::newRow("already formatted") << "07:30 AM" << "07:30 AM";
    QTest::newRow("empty") << kEmpty << kEmpty;
    QTest::newRow("incomplete") << "07:5_ __" << "07:5_ __";
    QTest::newRow("invalid hour") << "13:00 PM" << "13:00 PM";
    QTest::newRow("one letter") << "07:30 A_" << "07:30 A_";
    // clang-format on
}

void TestMaskedEdit::focusSwitchesView() {
    QFETCH(QString, content);
    QFETCH(QString, unfocused);

    Window w;
    QVERIFY(w.show(w.other));
    w.edit->loadText(content);
    QCOMPARE(w.edit->text(), unfocused);
    QCOMPARE(accessibleValue(w.edit), unfocused);

    // The second visit shows whether the switch is free of side effects. If the display form had
    // been read back as content on leaving, "19:30 __" would return as "07:30 PM".
    for (int visit = 0; visit < 2; ++visit) {
        w.edit->setFocus();
        QCOMPARE(w.edit->text(), content);
        // Assistive technology has to be told the same text as is on the screen, in both views.
        QCOMPARE(accessibleValue(w.edit), content);
        QCOMPARE(w.edit->formattedText(), unfocused);  // whether or not focused

        w.other->setFocus();
        QCOMPARE(w.edit->text(), unfocused);
        QCOMPARE(accessibleValue(w.edit), unfocused);
        QCOMPARE(w.edit->content(), content);
    }
}

void TestMaskedEdit::focusGained_data() {
    // clang-format off
    QTest::addColumn<QString>("how");
    QTest::newRow("first focus") << "first";
    QTest::newRow("tab") << "tab";
    QTest::newRow("backtab") << "backtab";
    QTest::newRow("click") << "click";
    QTest::newRow("setFocus") << "setFocus";
    // clang-format on
}

// The owner's select-all rule, applied on focusGained, must hold for every way in.
void TestMaskedEdit::focusGained() {
    QFETCH(QString, how);

    Window w;
    // Loaded and connected before the window is shown, because in the "first" row the focus
    // arrives during show() and the signal would otherwise be missed.
    w.edit->loadText(QStringLiteral("19:30 __"));
    QStringList seenAtSignal;
    QObject::connect(w.edit, &MaskedEdit::focusGained, w.edit, [&] {
        // Notes the state at the moment of the signal. By then the field must have the focus and
        // show the prompt view, or the selection made in the next line would be laid over the
        // display text and lost in the switch.
        seenAtSignal << (w.edit->hasFocus() ? w.edit->text() : QStringLiteral("<no focus>"));
        w.select(0, 65000);
    });

    QVERIFY(w.show(how == QLatin1String("first") ? static_cast<QWidget*>(w.edit) : w.other));
    if (how == QLatin1String("tab"))
        QTest::keyClick(w.other, Qt::Key_Tab);
    else if (how == QLatin1String("backtab"))
        QTest::keyClick(w.other, Qt::Key_Backtab, Qt::ShiftModifier);
    else if (how == QLatin1String("click"))
        QTest::mouseClick(w.edit, Qt::LeftButton);
    else if (how == QLatin1String("setFocus"))
        w.edit->setFocus();

    QVERIFY(w.edit->hasFocus());
    // One entry exactly, so the signal came once, with "19:30 __" already showing in place of
    // "07:30 PM".
    QCOMPARE(seenAtSignal, QStringList{QStringLiteral("19:30 __")});
    // For the click row this also means that the rest of the mouse press and its release did not
    // put a caret in place of the selection.
    QCOMPARE(w.edit->selectedText(), QStringLiteral("19:30 __"));

    play(w.edit, QStringLiteral("0915"));
    QCOMPARE(w.edit->content(), QStringLiteral("09:15 __"));
}

void TestMaskedEdit::focusGainedOnEveryVisit() {
    Window w;
    QVERIFY(w.show(w.other));
    QSignalSpy gained(w.edit, &MaskedEdit::focusGained);

    w.edit->setFocus();
    QCOMPARE(gained.count(), 1);
    w.other->setFocus();
    QCOMPARE(gained.count(), 1);  // leaving is not gaining
    // The tab order wraps round from the last widget, so Tab leads back to the field and counts as
    // a new visit.
    QTest::keyClick(w.other, Qt::Key_Tab);
    QCOMPARE(gained.count(), 2);
    w.edit->setFocus();
    QCOMPARE(gained.count(), 2);  // already had it
}

void TestMaskedEdit::clickWithoutSelectionPlacesCaret() {
    Window w;
    QVERIFY(w.show(w.other));
    w.edit->loadText(QStringLiteral("19:30 __"));

    // Nothing is connected to focusGained here, so the click that brings the focus also places the
    // caret. Near the left edge that is position 0, in the display text and in the prompt view
    // alike.
    QTest::mouseClick(w.edit, Qt::LeftButton, {}, QPoint(2, w.edit->height() / 2));
    QVERIFY(w.edit->hasFocus());
    QCOMPARE(w.edit->selLength(), 0);
    QCOMPARE(w.edit->selStart(), 0);
    play(w.edit, QStringLiteral("2"));
    // The 2 replaces the 1 instead of pushing it along. Hour 29 is not a time but is kept as
    // content, so a user can pass through it on the way to a valid one.
    QCOMPARE(w.edit->content(), QStringLiteral("29:30 __"));
}

void TestMaskedEdit::focusingPressKeepsSelectionWhileMouseMoves() {
    Window w;
    QVERIFY(w.show(w.other));
    w.edit->loadText(QStringLiteral("19:30 __"));
    QObject::connect(w.edit, &MaskedEdit::focusGained, w.edit, [&] { w.select(0, 65000); });

    const int y = w.edit->height() / 2;
    // This press brings the focus, and the connected handler selects everything while it is being
    // handled.
    QTest::mousePress(w.edit, Qt::LeftButton, {}, QPoint(30, y));
    // QTest::mouseMove does not carry the held button, so the drag step is sent by hand.
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, y), w.edit->mapToGlobal(QPointF(40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // A move with the button held normally drags a new selection from the point of the press,
    // which would replace the one the handler just made.
    QApplication::sendEvent(w.edit, &drag);
    QTest::mouseRelease(w.edit, Qt::LeftButton, {}, QPoint(40, y));
    QCOMPARE(w.edit->selectedText(), QStringLiteral("19:30 __"));

    // Once focused, the mouse places the caret as usual.
    QTest::mouseClick(w.edit, Qt::LeftButton, {}, QPoint(2, y));
    QCOMPARE(w.edit->selLength(), 0);
    QCOMPARE(w.edit->selStart(), 0);
}

void TestMaskedEdit::caretStepsOverSeparators() {
    Window w;
    QVERIFY(w.show(w.edit));

    play(w.edit, QStringLiteral("07"));
    // The caret skips position 2 at once, without waiting for the next character.
    QCOMPARE(w.edit->selStart(), 3);
    play(w.edit, QStringLiteral(":"));  // refused in a digit position, the caret stays
    QCOMPARE(w.edit->selStart(), 3);

    // Typing the separator with the caret on it steps over it.
    w.edit->setSelStart(2);
    // Together with the refusal above, this lets a user type the colon or leave it out: it is
    // swallowed either way, and the content stays the same.
    play(w.edit, QStringLiteral(":"));
    QCOMPARE(w.edit->selStart(), 3);
    QCOMPARE(w.edit->content(), QStringLiteral("07:__ __"));

    play(w.edit, QStringLiteral("3"));
    QCOMPARE(w.edit->selStart(), 4);
    play(w.edit, QStringLiteral("0"));
    QCOMPARE(w.edit->selStart(), 6);
    play(w.edit, QStringLiteral("pm"));
    // Position 8 lies behind the last letter, so the caret can rest there and a following
    // backspace takes the m.
    QCOMPARE(w.edit->selStart(), 8);
}

void TestMaskedEdit::selection_data() {
    // clang-format off
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("select-all") << 0 << 65000 << 0 << "07:30 PM" << "5" << "5_:__ __";
    QTest::newRow("select-all refused") << 0 << 65000 << 0 << "07:30 PM" << "x" << "07:30 PM";
    QTest::newRow("minutes") << 3 << 2 << 3 << "30" << "5" << "07:5_ PM";
    QTest::newRow("letters to the end") << 6 << 65000 << 6 << "PM" << "a" << "07:30 a_";
    // A negative start becomes 0 and the length still counts from there, so three characters,
    // "07:", are selected. Typing 1 clears both hour digits and fills the first.
    QTest::newRow("negative start") << -5 << 3 << 0 << "07:" << "1" << "1_:30 PM";
    // The start is cut to 8, behind the last position, so there is nothing to select and the typed
    // digit is refused.
    QTest::newRow("start past the end") << 20 << 5 << 8 << "" << "1" << "07:30 PM";
    // A negative length means no selection. With the caret on the colon, the 5 goes to position 3
    // and turns 30 into 50.
    QTest::newRow("negative length") << 2 << -1 << 2 << "" << "5" << "07:50 PM";
    QTest::newRow("zero length") << 4 << 0 << 4 << "" << "9" << "07:39 PM";
    // clang-format on
}

void TestMaskedEdit::selection() {
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, selStart);
    QFETCH(QString, selected);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    Window w;
    QVERIFY(w.show(w.edit));
    w.edit->loadText(QStringLiteral("07:30 PM"));

    w.select(start, length);
    QCOMPARE(w.edit->selStart(), selStart);
    // The length reads back as what is really selected: asking for 65000 from position 6 gives 2.
    QCOMPARE(w.edit->selLength(), selected.size());
    QCOMPARE(w.edit->selectedText(), selected);

    play(w.edit, typed);
    QCOMPARE(w.edit->content(), after);
    if (after == QStringLiteral("07:30 PM"))  // refused: the selection is still there
        QCOMPARE(w.edit->selectedText(), selected);

    // Setting the start drops the length, as in the classic control.
    w.select(0, 4);
    w.edit->setSelStart(1);
    QCOMPARE(w.edit->selLength(), 0);
    QCOMPARE(w.edit->selStart(), 1);
}

// Provides main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMaskedEdit)
#include "test_maskededit.moc"
