// The toolkit: the controls, twips to pixels, and the time formats.
#include <QSignalSpy>
#include <QtTest>

#include "platform/Units.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/TimeFormat.h"

// Checks the toolkit pieces one at a time, without starting the program. The conversions (text to
// check value, twips to pixels, times to and from text) are table-driven: a _data() function fills
// named rows, and the test of the same name runs once for each row. The widget tests act on live
// controls, and show them first where real mouse clicks have to arrive.
class ToolkitTest : public QObject {
    Q_OBJECT
private slots:
    void checkBoxClicks();
    void checkBoxFromText_data();
    void checkBoxFromText();
    void twipsRects_data();
    void twipsRects();
    void timeFormats_data();
    void timeFormats();
    void parseTimeOfDay_data();
    void parseTimeOfDay();
    void fillPanelFillsFromTheLeft();
    void clickOnCaptionIsClickOnPanel();
    void labelShowsMarkupAsTyped();
};

void ToolkitTest::checkBoxClicks() {
    CheckBox box(QStringLiteral("Box"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy clicks(&box, &QCheckBox::clicked);
    box.setValue(2);
    QCOMPARE(box.checkState(), Qt::PartiallyChecked);
    QCOMPARE(clicks.count(), 0);  // a change made by code is not a click
    const int expected[] = {1, 0, 1, 0};
    for (const int after : expected) {
        // Near the left edge, where the indicator is drawn: the middle of a wide box may lie
        // outside the part that reacts to the mouse. From 2 the four clicks give 1, 0, 1, 0, and
        // never 2 again.
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
        QCOMPARE(box.value(), after);  // greyed goes to checked, then it only toggles
    }
    QCOMPARE(clicks.count(), 4);
    box.setValue(7);
    QCOMPARE(box.value(), 0);
}

void ToolkitTest::checkBoxFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("blanks around") << " 1\t" << 1;
    QTest::newRow("missing key") << " " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("7") << "7" << 0;
    QTest::newRow("-1") << "-1" << 0;
    // Blanks around the text are dropped, but what remains must be exactly one of the three
    // digits: 01 is not read as the number 1.
    QTest::newRow("leading zero") << "01" << 0;
    QTest::newRow("long") << QString(300, u'1') << 0;
}

void ToolkitTest::checkBoxFromText() {
    QFETCH(QString, text);
    QTEST(CheckBox::fromText(text), "value");
}

void ToolkitTest::twipsRects_data() {
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("gauge panel") << QRect(0, 0, 1335, 255) << QRect(0, 0, 89, 17);
    // 1320 / 15 = 88, which is also the last column of the panel above (0 to 88), so the two share
    // one pixel column.
    QTest::newRow("overlapping neighbour") << QRect(1320, 0, 1335, 255) << QRect(88, 0, 89, 17);
    QTest::newRow("fraction of a pixel") << QRect(60, 30, 1245, 225) << QRect(4, 2, 83, 15);
    QTest::newRow("panel band") << QRect(0, 3825, 6135, 495) << QRect(0, 255, 409, 33);
}

void ToolkitTest::twipsRects() {
    QFETCH(QRect, twips);
    // The local variable twips does not hide the namespace, because a name before :: is looked up
    // only among namespaces, types and templates.
    QTEST(twips::rect(twips.x(), twips.y(), twips.width(), twips.height()), "pixels");
}

void ToolkitTest::timeFormats_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("hMm");
    QTest::addColumn<QString>("hhMm");
    QTest::addColumn<QString>("hhMmSs");
    QTest::addColumn<QString>("date");
    // Hour 19 becomes 7 PM in the first two columns, which differ only in the leading zero; the
    // third stays on the 24-hour clock. The day of the month is not padded.
    QTest::newRow("evening") << QDateTime(QDate(1996, 1, 5), QTime(19, 5, 9)) << "7:05 PM"
                             << "07:05 PM"
                             << "19:05:09"
                             << "Jan 5, 1996";
    QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 20), QTime(0, 0, 0)) << "12:00 AM"
                              << "12:00 AM"
                              << "00:00:00"
                              << "Dec 20, 2026";
    QTest::newRow("noon") << QDateTime(QDate(2000, 5, 31), QTime(12, 30, 59)) << "12:30 PM"
                          << "12:30 PM"
                          << "12:30:59"
                          << "May 31, 2000";
    QTest::newRow("morning") << QDateTime(QDate(1999, 9, 9), QTime(9, 0, 0)) << "9:00 AM"
                             << "09:00 AM"
                             << "09:00:00"
                             << "Sep 9, 1999";
}

void ToolkitTest::timeFormats() {
    QFETCH(QDateTime, when);
    // The patterns are English whatever the locale; a failed row must not leave it German.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale(QLocale::German));
    QTEST(timefmt::hMmAmPm(when.time()), "hMm");
    QTEST(timefmt::hhMmAmPm(when.time()), "hhMm");
    QTEST(timefmt::hhMmSs(when.time()), "hhMmSs");
    QTEST(timefmt::mmmDYyyy(when.date()), "date");
}

void ToolkitTest::parseTimeOfDay_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");  // null: not a time
    QTest::newRow("pm") << "07:30 PM" << QTime(19, 30);
    QTest::newRow("am") << "07:30 AM" << QTime(7, 30);
    QTest::newRow("12 AM is midnight") << "12:00 AM" << QTime(0, 0);
    QTest::newRow("12 PM is noon") << "12:00 PM" << QTime(12, 0);
    QTest::newRow("lower case") << "01:05 pm" << QTime(13, 5);
    QTest::newRow("24-hour") << "19:30" << QTime(19, 30);
    // With AM or PM the hour has to be 1 to 12, so 13 and 0 are refused, though 19:30 without a
    // suffix is accepted.
    QTest::newRow("13 PM") << "13:00 PM" << QTime();
    QTest::newRow("0 AM") << "00:10 AM" << QTime();
    QTest::newRow("minute 60") << "07:60 AM" << QTime();
    QTest::newRow("prompts") << "07:5_ __" << QTime();
    QTest::newRow("missing key") << " " << QTime();
    QTest::newRow("empty") << "" << QTime();
    QTest::newRow("letters") << "07:30 XY" << QTime();
}

void ToolkitTest::parseTimeOfDay() {
    QFETCH(QString, text);
    QFETCH(QTime, time);
    const auto parsed = timefmt::parseTimeOfDay(text);
    // A null QTime is invalid while midnight, QTime(0, 0), is valid, so the expected column can
    // tell the two apart.
    QCOMPARE(parsed.has_value(), time.isValid());
    if (parsed) QCOMPARE(*parsed, time);
}

void ToolkitTest::fillPanelFillsFromTheLeft() {
    FillPanel panel;
    panel.resize(89, 17);
    panel.setFillColor(QColor(255, 0, 0));
    panel.setFillPercent(50);
    // One pixel of border on each side leaves 87 of the 89 columns; 87 * 50 / 100 is 43 in
    // integers, so the fill covers columns 1 to 43. Column 5, sampled below, is inside it and
    // column 80 outside.
    const QRect r = panel.fillRect();
    QCOMPARE(r.left(), 1);
    QCOMPARE(r.width(), 87 * 50 / 100);
    const QImage image = panel.grab().toImage();
    QCOMPARE(image.pixelColor(5, 8), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(80, 8), QColor(192, 192, 192));
    panel.setFillPercent(150);
    QCOMPARE(panel.fillPercent(), 100);
    panel.setFillPercent(-3);
    QCOMPARE(panel.fillPercent(), 0);
    QCOMPARE(panel.fillRect().width(), 0);
}

void ToolkitTest::clickOnCaptionIsClickOnPanel() {
    QWidget window;
    auto* panel = new FillPanel(&window);
    panel->setGeometry(0, 0, 89, 17);
    auto* label = new Label(QStringLiteral("GDI - 45%"), panel, Qt::AlignCenter);
    label->setGeometry(4, 2, 83, 15);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(panel, &FillPanel::clicked);
    // Through the window, so the click lands on whatever widget is under the pointer.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40, 8));
    QCOMPARE(clicks.count(), 1);
    // The label covers columns 4 to 86 and rows 2 to 16, so the first click hit the caption and
    // this one hits the bare panel. Each must count once.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(2, 1));
    QCOMPARE(clicks.count(), 2);
}

void ToolkitTest::labelShowsMarkupAsTyped() {
    Label label(QStringLiteral("<b>bold</b> &amp;"));
    // text() returns the string as stored in either format, so this is the check that matters:
    // with QLabel's default, AutoText, the tags would be rendered as bold.
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), QStringLiteral("<b>bold</b> &amp;"));
}

QTEST_MAIN(ToolkitTest)
#include "test_toolkit.moc"
