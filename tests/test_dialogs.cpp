// The message boxes: plain text, wide enough for their title, centred on the work area.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "platform/QtDialogs.h"
#include "platform/Units.h"
#include "support/FakeSystem.h"
#include "toolkit/Style.h"

// Opens real message boxes through QtDialogs::MsgBox and looks at them from inside. MsgBox returns
// only once its box is closed, so a test first queues a zero timer, then makes the call; the
// timer's lambda runs in the box's own event loop, notes what it needs from the active modal
// widget and closes the box with a key. The checks follow after the call has returned. Row data
// comes from the matching _data method, and FakeSystem supplies the frames and the work area.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void messageBoxesArePlainText_data();
    void messageBoxesArePlainText();
    void messageBoxCoversItsTitle_data();
    void messageBoxCoversItsTitle();
    void messageBoxCentredOnTheWorkArea_data();
    void messageBoxCentredOnTheWorkArea();
};

// The expected column is the result of pressing Enter, so it also tells which button is the
// default: were it Yes for the question row, MsgBox would return Yes and the row would fail.
void DialogsTest::messageBoxesArePlainText_data() {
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

void DialogsTest::messageBoxesArePlainText() {
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, icon);
    FakeSystem system;
    QtDialogs dialogs(system.frames());
    // The tags would be taken for markup if Qt were left to guess the format, and the two spaces
    // would then shrink to one.
    const QString text = QStringLiteral("It is 07:30 AM.  <b>not bold</b>");
    // What the box showed is noted and checked once it is closed, so a failed check cannot
    // leave a modal box waiting for the test's timeout.
    struct Seen {
        Qt::TextFormat format;
        QString text;
        QString title;
        int icon;
    };
    // Stays empty when the lambda finds no message box, which the QVERIFY after the call turns
    // into a failure.
    std::optional<Seen> seen;
    // Has to be queued before MsgBox is called: nothing after that call runs while the box is
    // open.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = Seen{box->textFormat(), box->text(), box->windowTitle(), int(box->icon())};
        // Enter takes the default button: No for the questions.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTEST(dialogs.MsgBox(text, style, title), "expected");
    QVERIFY(seen);
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->text, text);
    // An empty title is replaced by the program's name and version; any other is shown as given.
    QCOMPARE(seen->title, title.isEmpty() ? QStringLiteral("Vornell v2.1") : title);
    QCOMPARE(seen->icon, icon);
}

// Titles and texts of different lengths, so that in some rows the title decides the width and in
// others the text does. The styles differ too, as icon and buttons take room of their own.
void DialogsTest::messageBoxCoversItsTitle_data() {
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

void DialogsTest::messageBoxCoversItsTitle() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(bool, widened);
    const QFont appFont = QApplication::font();
    // The application font is global and a failed check returns from the test early, so a guard
    // puts it back.
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(appFont); });
    QApplication::setFont(style::sans(8.25));  // as the program sets it
    // The width the box would have on its own, sized by its text.
    const auto icon = style == MsgStyle::OkOnly        ? QMessageBox::NoIcon
                      : style == MsgStyle::Information ? QMessageBox::Information
                                                       : QMessageBox::Critical;
    // Same icon, buttons, text and font as the box under test but no title, so a difference in
    // width can come from the title alone.
    QMessageBox plain(icon, QString(), text,
                      style == MsgStyle::YesNoStopDefaultNo ? QMessageBox::Yes | QMessageBox::No
                                                            : QMessageBox::Ok);
    plain.setTextFormat(Qt::PlainText);
    // QMessageBox works out its size when it is shown, so the width is read after this.
    plain.show();
    const int textWidth = plain.width();
    plain.hide();

    FakeSystem system;
    QtDialogs dialogs(system.frames());
    int width = 0;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->width();
        shownTitle = box->windowTitle();
        // The answer is of no interest here, only the size; Escape closes the box whatever its
        // buttons are.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dialogs.MsgBox(text, style, title);
    // Zero means that the lambda never saw a box.
    QVERIFY(width > 0);
    // The title in bold, in the program's title-bar font and in openbox's default (sans 8
    // bold), and what openbox's frame takes besides it: window icon, three boxes, edges.
    const int openboxFrame = 110;
    // The font Qt holds for this widget class, or the application font where none is set for it.
    QFont programFont = QApplication::font("QMdiSubWindowTitleBar");
    programFont.setBold(true);
    QFont openboxFont(QStringLiteral("sans"), 8, QFont::Bold);
    for (const QFont& font : {programFont, openboxFont}) {
        const int titleWidth = QFontMetrics(font).horizontalAdvance(shownTitle);
        // A title 60 px wide, for example, needs a box of at least 170 px. Both fonts must fit,
        // since either may draw the title.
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

// Areas in twips, 15 to the pixel: 640 x 480 at the origin, then 640 x 450 starting at y = 30,
// then 560 x 480 starting at x = 80. The shifted ones fail if the box is centred on the whole
// screen.
void DialogsTest::messageBoxCentredOnTheWorkArea_data() {
    QTest::addColumn<QRect>("areaTwips");
    QTest::addColumn<int>("style");
    QTest::newRow("alarm, work area at the origin")
        << QRect(0, 0, 9600, 7200) << MsgStyle::Information;
    QTest::newRow("question, below a bar at the top")
        << QRect(0, 450, 9600, 6750) << MsgStyle::YesNoStopDefaultNo;
    QTest::newRow("write error, beside a bar on the left")
        << QRect(1200, 0, 8400, 7200) << MsgStyle::OkOnly;
}

void DialogsTest::messageBoxCentredOnTheWorkArea() {
    QFETCH(QRect, areaTwips);
    QFETCH(int, style);
    FakeSystem system;
    system.screen = areaTwips;
    QtDialogs dialogs(system.frames());
    // A default QRect is invalid, so the check after the call fails if no box was seen.
    QRect shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown = box->frameGeometry();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dialogs.MsgBox(QStringLiteral("Are you sure you want to exit Windows?"), style,
                   QStringLiteral("Exit Windows?"));
    QVERIFY(shown.isValid());
    // No window manager frames it here: the outer frame is the box itself.
    const QRect area(twips::point(areaTwips.x(), areaTwips.y()),
                     twips::size(areaTwips.width(), areaTwips.height()));
    // QRect::center() rounds to whole pixels and an odd remainder cannot be split evenly, hence
    // the one pixel allowed either way.
    const QPoint offCentre = shown.center() - area.center();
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

QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
