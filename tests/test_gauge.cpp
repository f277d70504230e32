// The gauge window: sampling and drawing, layout, commands, clock, chime and alarms, and what
// the strip tells on hovering and to screen readers.
#include <QAccessible>
#include <QToolTip>
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/Button3D.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"
#include "toolkit/SecondTimer.h"

namespace {
// Runs the whole program on fakes: a test sets the clock, the resource figures, the settings file
// or the screen in p->system, calls onTick() by hand and reads the widgets, the beeps and the
// boxes noted in p->dialogs. A fake box does not block, so onTick() returns with it open, and
// dialogs.answer() closes it and lets the waiting tick go on. TestProgram::started() gives a
// running program; a test that must act before the start builds a TestProgram and calls start()
// itself where it needs to. The hint tests send tooltip events and query the accessibility
// interfaces instead.
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
// Also the colour that both bars take on activation, whatever their values.
const QColor kGreen(0, 255, 0);
}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot of the same name. Each test builds its own TestProgram, so no clock, settings or
// open box carries over to the next.
class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void colourRule_data();
    void colourRule();
    void tickSamplesFirstAndDrawsBoth();
    void designRectangles();
    void layout_data();
    void layout();
    void placedOnTheScreensWorkArea_data();
    void placedOnTheScreensWorkArea();
    void screenChangePlacesTheStripAlone();
    void flushAtFractionalScale_data();
    void flushAtFractionalScale();
    void activationTurnsBarsGreen();
    void clickOnGaugeOrCaptionOpensCentredPanel_data();
    void clickOnGaugeOrCaptionOpensCentredPanel();
    void confirmations_data();
    void confirmations();
    void clockRow();
    void hourlyChime_data();
    void hourlyChime();
    void chimeIsTheTimeTextRule();
    void alarms_data();
    void alarms();
    void sameTimeAlarmsFireInOrder_data();
    void sameTimeAlarmsFireInOrder();
    void missedSeconds_data();
    void missedSeconds();
    void openEditorFiresWithUnsavedValues();
    void laterTicksRunWhileAlarmBoxIsOpen();
    void alarmWithOpenBoxNotShownAgain_data();
    void alarmWithOpenBoxNotShownAgain();
    void tickWaitingInBoxDrawsItsOwnValues();
    void hints_data();
    void hints();
    void hintsGiveTheFiguresWhenAsked();
    void memoryHintAtTheLargestFigures_data();
    void memoryHintAtTheLargestFigures();
    void focusHolderUnknownToScreenReaders();
    void focusHolderNeverDrawn_data();
    void focusHolderNeverDrawn();

private:
    // These two are plain private methods, not slots, so Qt Test does not run them as tests.
    static QString tooltipOf(QWidget* w);
    static QString descriptionOf(QWidget* w);
};

// Red up to 24, yellow from 25 to 50, green from 51. The rows sit on both sides of each limit, and
// the second gauge gets the complement, so most rows check two values at once: 49 is yellow on the
// first gauge while 51 is green on the second.
void GaugeTest::colourRule_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("userColour");  // the USER gauge, showing 100 - value
    QTest::newRow("0") << 0 << kRed << kGreen;
    QTest::newRow("24") << 24 << kRed << kGreen;
    QTest::newRow("25") << 25 << kYellow << kGreen;
    QTest::newRow("26") << 26 << kYellow << kGreen;
    QTest::newRow("49") << 49 << kYellow << kGreen;
    // The one row where both gauges show the same value: 50 is still yellow.
    QTest::newRow("50") << 50 << kYellow << kYellow;
    QTest::newRow("51") << 51 << kGreen << kYellow;
    QTest::newRow("76") << 76 << kGreen << kRed;
    QTest::newRow("100") << 100 << kGreen << kRed;
}

void GaugeTest::colourRule() {
    QFETCH(int, value);
    QFETCH(QColor, colour);
    auto p = TestProgram::started();
    // The fake keys its figures by resource number: 1 feeds the GDI gauge, 2 the User gauge.
    p->system.resources[1] = value;
    p->system.resources[2] = 100 - value;
    p->gauge().onTick();
    QCOMPARE(p->gauge().Panel3D2->fillColor(), colour);
    QCOMPARE(p->gauge().Panel3D2->fillPercent(), value);
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - %1%").arg(value));
    // The gauges are independent.
    QTEST(p->gauge().Panel3D3->fillColor(), "userColour");
    QCOMPARE(p->gauge().Label4->text(), QStringLiteral("User - %1%").arg(100 - value));
}

void GaugeTest::tickSamplesFirstAndDrawsBoth() {
    auto p = TestProgram::started();
    p->system.resources[1] = 7;
    p->system.resources[2] = 100;
    // Queries made while the program started are dropped, so that the list holds this tick's
    // alone.
    p->system.resourceQueries.clear();
    p->gauge().onTick();
    // One query for each resource, 1 before 2; a second reading within the tick would lengthen the
    // list.
    QCOMPARE(p->system.resourceQueries, (std::vector<int>{1, 2}));
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - 7%"));
    QCOMPARE(p->gauge().Label4->text(), QStringLiteral("User - 100%"));
    // The tick leaves the timer running for the next one.
    QVERIFY(p->gauge().Timer1->isActive());
}

void GaugeTest::designRectangles() {
    // Not started, so the window is seen as its constructor leaves it, before placement and the
    // first sample.
    TestProgram p;
    GaugeWindow& g = p.gauge();
    QVERIFY(g.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(g.windowTitle(), QStringLiteral("Vornell"));
    // Before the first tick: no fill and empty captions.
    QCOMPARE(g.Panel3D2->fillPercent(), 0);
    QVERIFY(g.Label3->text().isEmpty());
    // 1335 x 255 twips are 89 x 17 pixels. The neighbour starts at 1320 twips, pixel 88, and the
    // second row at 240 twips, pixel 16, so adjoining panels share one pixel line.
    QCOMPARE(g.Panel3D2->geometry(), twips::rect(0, 0, 1335, 255));
    QCOMPARE(g.Panel3D3->geometry(), twips::rect(1320, 0, 1335, 255));
    QCOMPARE(g.Panel3D4->geometry(), twips::rect(0, 240, 1335, 255));
    QCOMPARE(g.Panel3D1->geometry(), twips::rect(1320, 240, 1335, 255));
    QCOMPARE(g.Label3->geometry(), twips::rect(60, 30, 1245, 225));
    QCOMPARE(g.Label1->geometry(), twips::rect(30, 30, 1275, 225));
    QCOMPARE(g.Command3D1->geometry(), twips::rect(2640, 0, 255, 255));
    QCOMPARE(g.Command3D2->geometry(), twips::rect(2640, 240, 255, 255));
    QCOMPARE(g.Command3D3->geometry(), twips::rect(2880, 0, 255, 255));
    QCOMPARE(g.Command3D1->text(), QStringLiteral("R"));
    QCOMPARE(g.Command3D2->text(), QStringLiteral("X"));
    QCOMPARE(g.Command3D3->text(), QStringLiteral("X"));
    QCOMPARE(g.Command1->text(), QStringLiteral("Has Focus"));
    // As the default button it is what Enter goes to, so the R and X buttons do not take that key.
    QVERIFY(g.Command1->isDefault());
    // Never seen: below the bottom edge in both sizes.
    QVERIFY(g.Command1->y() >= twips::toPixels(502));
}

// Rectangles in twips on the fake's 9600 x 7200 screen. The strip is 3140 x 247 with one row and
// 2902 x 502 with two: narrower when it is higher.
void GaugeTest::layout_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRect>("twipsRect");
    // Flush in the corner: 6460 + 3140 = 9600 and 6953 + 247 = 7200.
    QTest::newRow("one row, bottom corner")
        << QByteArray("[Options]\nShowDateAndTime=0\n[View]\nShowOnTop=0\n")
        << QRect(6460, 6953, 3140, 247);
    // Ends 650 twips short of the right edge: 9600 - 650 - 2902 = 6048.
    QTest::newRow("two rows, top edge")
        << QByteArray("[Options]\nShowDateAndTime=1\n[View]\nShowOnTop=1\n")
        << QRect(6048, 1, 2902, 502);
    QTest::newRow("two rows, bottom corner")
        << QByteArray("[Options]\nShowDateAndTime=1\n[View]\nShowOnTop=0\n")
        << QRect(6698, 6698, 2902, 502);
    // The same gap with the wider strip: 9600 - 650 - 3140 = 5810.
    QTest::newRow("one row, top edge")
        << QByteArray("[Options]\nShowDateAndTime=0\n[View]\nShowOnTop=1\n")
        << QRect(5810, 1, 3140, 247);
    // A greyed check box is stored as 2. Here it counts as set, while for the date and time in the
    // next row it counts as cleared. The sections left out show the defaults as well: one row,
    // bottom corner.
    QTest::newRow("greyed on top counts as on")
        << QByteArray("[View]\nShowOnTop=2\n") << QRect(5810, 1, 3140, 247);
    QTest::newRow("greyed date and time counts as off")
        << QByteArray("[Options]\nShowDateAndTime=2\n") << QRect(6460, 6953, 3140, 247);
}

void GaugeTest::layout() {
    QFETCH(QByteArray, file);
    QFETCH(QRect, twipsRect);
    auto p = TestProgram::started(file);
    const QRect r = twipsRect;
    const QRect g = p->gauge().geometry();
    // Size and position are converted from twips separately, and the two roundings must still meet
    // at the edge: 3140 twips give 209 pixels, 6460 give 431, and 431 + 209 = 640.
    QCOMPARE(g.size(), twips::size(r.width(), r.height()));
    QCOMPARE(g.topLeft(), twips::point(r.x(), r.y()));
    // Flush with the corner, or 650 twips in from the right along the top edge.
    if (r.y() > 1) {
        // QRect::right() and bottom() name the last pixel inside, one less than the edge.
        QCOMPARE(g.right(), twips::toPixels(9600) - 1);
        QCOMPARE(g.bottom(), twips::toPixels(7200) - 1);
    }
    QVERIFY(p->gauge().isVisible());
    // Only what the size shows is there: the second row and its "X" go with one row.
    const bool twoRows = r.height() > 255;
    // isVisibleTo() asks whether the control itself is hidden, whatever the state of the window.
    QCOMPARE(p->gauge().Panel3D4->isVisibleTo(&p->gauge()), twoRows);
    QCOMPARE(p->gauge().Panel3D1->isVisibleTo(&p->gauge()), twoRows);
    QCOMPARE(p->gauge().Command3D2->isVisibleTo(&p->gauge()), twoRows);
    // Not hidden in the two-row size either, though it starts at pixel 192 and the strip is then
    // 193 wide, so just its first column lies inside.
    QVERIFY(p->gauge().Command3D3->isVisibleTo(&p->gauge()));
    QVERIFY(p->gauge().Command3D1->isVisibleTo(&p->gauge()));
}

// Screens are given in twips and strips in pixels, at 15 twips to the pixel: 19200 is x = 1280,
// and 15360 x 11520 is 1024 x 768. The origin differs from zero in most rows, so a position worked
// out from the size alone fails.
void GaugeTest::placedOnTheScreensWorkArea_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRect>("screen");  // twips: the work area, position included
    QTest::addColumn<QRect>("strip");   // pixels
    const QByteArray bottom("[Options]\nShowDateAndTime=0\n[View]\nShowOnTop=0\n");
    const QByteArray top("[Options]\nShowDateAndTime=1\n[View]\nShowOnTop=1\n");
    // Monitors side by side, the primary one on the right at x = 1280. Along the top edge the
    // strip ends 650 twips short of the right: 15360 - 2902 - 650 = 11808 twips, 787 pixels.
    QTest::newRow("primary on the right, corner")
        << bottom << QRect(19200, 0, 15360, 11520) << QRect(2304 - 209, 768 - 16, 209, 16);
    // The design's y of 1 twip rounds to pixel 0.
    QTest::newRow("primary on the right, top edge")
        << top << QRect(19200, 0, 15360, 11520) << QRect(1280 + 787, 0, 193, 33);
    // A task bar 26 pixels high along the bottom, a panel 24 high along the top.
    QTest::newRow("above a bottom task bar")
        << bottom << QRect(0, 0, 15360, 11130) << QRect(1024 - 209, 742 - 16, 209, 16);
    // 360 twips are the panel's 24 pixels; the extra twip of the top edge is again lost in
    // rounding.
    QTest::newRow("below a top panel")
        << top << QRect(0, 360, 15360, 11160) << QRect(787, 24, 193, 33);
    // A primary monitor above and left of the desktop's origin.
    QTest::newRow("negative position")
        << bottom << QRect(-15360, -11520, 15360, 11520) << QRect(-209, -16, 209, 16);
}

void GaugeTest::placedOnTheScreensWorkArea() {
    QFETCH(QByteArray, file);
    QFETCH(QRect, screen);
    QFETCH(QRect, strip);
    TestProgram p;
    // Set before start(), so that the first placement already uses this work area.
    p.system.screen = screen;
    p.system.writeSettingsFile(file);
    p.start();
    QCOMPARE(p.gauge().geometry(), strip);
    // The panel is centred on the same screen.
    p.reg().centre(p.panel());
    // The screen's centre is taken in twips and then converted, the panel's in pixels, so the two
    // may differ by a pixel through rounding alone.
    const QRect panel(p.panel().pos(), p.panel().size());
    QVERIFY2(qAbs(panel.center().x() - twips::toPixels(screen.center().x())) <= 1,
             qPrintable(QStringLiteral("panel at %1").arg(panel.x())));
    QVERIFY(qAbs(panel.center().y() - twips::toPixels(screen.center().y())) <= 1);
}

void GaugeTest::screenChangePlacesTheStripAlone() {
    auto p = TestProgram::started();
    // The handler that the program registered for screen changes; the test calls it below in place
    // of the system.
    QVERIFY(p->system.screenChanged);
    // The default screen is 640 x 480 pixels, and without settings the strip has one row and sits
    // in the bottom corner.
    QCOMPARE(p->gauge().geometry(), QRect(640 - 209, 480 - 16, 209, 16));
    // A value of 10 makes the bar red. Activation would turn it green, so a bar still red at the
    // end shows that none took place.
    p->system.resources[1] = 10;
    p->gauge().onTick();
    p->reg().centre(p->panel());
    const QPoint panelAt = p->panel().pos();
    // Notes whether some window is active, not which one.
    const int activations = p->reg().activeWindow() ? 1 : 0;

    // 1280 x 1024 becomes 1024 x 768.
    p->system.screen = QRect(0, 0, 15360, 11520);
    // The new size takes effect through this call: the strip must be placed again without waiting
    // for a tick.
    p->system.screenChanged();
    QCOMPARE(p->gauge().geometry(), QRect(1024 - 209, 768 - 16, 209, 16));
    // Nothing else: the bar keeps its colour (no activation step), the panel stays.
    QCOMPARE(p->gauge().Panel3D2->fillColor(), kRed);
    QCOMPARE(p->panel().pos(), panelAt);
    QCOMPARE(p->reg().activeWindow() ? 1 : 0, activations);
}

void GaugeTest::flushAtFractionalScale_data() {
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("deviceEnd");  // the screen's last device pixel + 1
    QTest::newRow("1x") << 0 << 1024 << 209 << 1.0 << 1024;
    QTest::newRow("2x") << 0 << 640 << 209 << 2.0 << 1280;
    // 1280 x 1024 at 1.5: 853 x 683 pixels; the strip's 16 become 24 device pixels.
    QTest::newRow("1.5x, height") << 0 << 683 << 16 << 1.5 << 1024;
    // The plain difference already fits here: 853 - 209 = 644 gives 966, and with 314 device
    // pixels of width that is 1280.
    QTest::newRow("1.5x, width") << 0 << 853 << 209 << 1.5 << 1280;
    // Here it does not: 683 - 209 = 474 gives 711, and 711 + 314 = 1025 is one pixel off the
    // screen. A start of 473 gives 709.5, rounded to 710, and ends at 1024.
    QTest::newRow("1.5x, 1024 wide") << 0 << 683 << 209 << 1.5 << 1024;
    QTest::newRow("1.25x") << 0 << 819 << 209 << 1.25 << 1024;
    QTest::newRow("1.75x") << 0 << 585 << 193 << 1.75 << 1024;
    // The ratio applies to the distance from the monitor's origin, not to the origin itself, so
    // both 1280s stay unscaled.
    QTest::newRow("1.5x, second monitor") << 1280 << 1280 + 683 << 209 << 1.5 << 1280 + 1024;
}

void GaugeTest::flushAtFractionalScale() {
    QFETCH(int, origin);
    QFETCH(int, end);
    QFETCH(int, size);
    QFETCH(qreal, ratio);
    QFETCH(int, deviceEnd);
    // A static function of plain numbers, so scales can be tried that the test's own screen does
    // not have.
    const int start = GaugeWindow::flushStart(origin, end, size, ratio);
    // As the toolkit maps a window to device pixels: start and size rounded on their own.
    const int deviceStart = origin + qRound((start - origin) * ratio);
    const int deviceLast = deviceStart + qRound(size * ratio);
    // Not a single device pixel may hang over the edge, where it would be cut off or land on the
    // next monitor.
    QVERIFY2(deviceLast <= deviceEnd, qPrintable(QString::number(deviceLast)));
    // Flush, as far as whole pixels allow: the screen's own device size is known only as a
    // rounded pixel count (less than a pixel), and a start can move only in whole pixels.
    QVERIFY2(deviceEnd - deviceLast < 2 * ratio, qPrintable(QString::number(deviceLast)));
}

void GaugeTest::activationTurnsBarsGreen() {
    auto p = TestProgram::started();
    p->system.resources[1] = 10;
    p->system.resources[2] = 30;
    p->gauge().onTick();
    QCOMPARE(p->gauge().Panel3D2->fillColor(), kRed);
    // Colours both bars without sampling: the fill stays at 10 percent, and the value's own colour
    // comes back with the next tick.
    p->gauge().onActivate();
    QCOMPARE(p->gauge().Panel3D2->fillColor(), kGreen);
    QCOMPARE(p->gauge().Panel3D3->fillColor(), kGreen);
    QCOMPARE(p->gauge().Panel3D2->fillPercent(), 10);
    p->gauge().onTick();
    QCOMPARE(p->gauge().Panel3D2->fillColor(), kRed);
}

void GaugeTest::clickOnGaugeOrCaptionOpensCentredPanel_data() {
    QTest::addColumn<QString>("target");
    // Each name serves both as the row's title and as the object name to look up.
    for (const char* target : {"Panel3D2", "Label3", "Panel3D3", "Label4", "Panel3D4", "Label1"})
        QTest::newRow(target) << QString::fromLatin1(target);
}

void GaugeTest::clickOnGaugeOrCaptionOpensCentredPanel() {
    QFETCH(QString, target);
    // Two rows, for otherwise Panel3D4 and Label1 would not be there to click.
    auto p = TestProgram::started("[Options]\nShowDateAndTime=1\n");
    auto* w = p->gauge().findChild<QWidget*>(target);
    QVERIFY(w);
    // In the strip's coordinates, because the click goes to the native window and Qt itself finds
    // the widget under the point. A caption that swallowed the click instead of passing it on
    // would be caught.
    const QPoint at = w->mapTo(&p->gauge(), w->rect().center());
    QTest::mouseClick(p->gauge().windowHandle(), Qt::LeftButton, {}, at);
    QVERIFY(p->reg().exists(WindowId::Form2));
    QVERIFY(p->panel().isVisible());
    // notCentred() gives an empty string for a centred window; comparing it puts its text into the
    // failure message.
    QCOMPARE(p->notCentred(p->panel()), QString());
    QCOMPARE(p->reg().activeWindow(), WindowId::Form2);
    QVERIFY(p->gauge().Timer1->isActive());
}

// Both X buttons ask the same question and end the session with the same code; R has its own text
// and code.
void GaugeTest::confirmations_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("code");  // -1: nothing asked of the session
    const QString restart = QStringLiteral("Are you sure you want to restart Windows?");
    const QString exit = QStringLiteral("Are you sure you want to exit Windows?");
    QTest::newRow("R, Yes") << "Command3D1" << MsgResult::Yes << restart << "Restart Windows?"
                            << 0x42;
    QTest::newRow("R, No") << "Command3D1" << MsgResult::No << restart << "Restart Windows?" << -1;
    QTest::newRow("lower X, Yes") << "Command3D2" << MsgResult::Yes << exit << "Exit Windows?" << 0;
    QTest::newRow("right X, Yes") << "Command3D3" << MsgResult::Yes << exit << "Exit Windows?" << 0;
    QTest::newRow("right X, No") << "Command3D3" << MsgResult::No << exit << "Exit Windows?" << -1;
}

void GaugeTest::confirmations() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(int, code);
    auto p = TestProgram::started();
    // Queued before the click, because the box opened by the click takes its answer from here.
    p->dialogs.answers.push_back(answer);
    // Compared again at the end: neither answer may write to the settings file.
    const QByteArray before = p->system.settingsFile();
    p->gauge().findChild<Button3D*>(button)->click();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QTEST(p->dialogs.shown[0].text, "text");
    QTEST(p->dialogs.shown[0].title, "title");
    QCOMPARE(p->dialogs.shown[0].style, 276);
    if (code < 0) {
        // After No, the session must not have been asked for anything, not even with code 0, which
        // is a real request.
        QVERIFY(p->system.exitCodes.empty());
    } else {
        // The whole list is compared, so a request sent twice fails as well.
        QCOMPARE(p->system.exitCodes, (std::vector<std::uint32_t>{std::uint32_t(code)}));
    }
    // Refused or answered No: everything carries on unchanged.
    QVERIFY(p->gauge().isVisible());
    QCOMPARE(p->system.settingsFile(), before);
}

void GaugeTest::clockRow() {
    auto p = TestProgram::started();
    p->gauge().onTick();
    // The caption writes the hour without a leading zero, unlike the alarm texts, which read 07:30
    // AM. Time and date are those at which the fake clock starts.
    QCOMPARE(p->gauge().Label1->text(), QStringLiteral("7:05 PM"));
    QCOMPARE(p->gauge().Label2->text(), QStringLiteral("Jan 5, 1996"));
    p->system.clock = QDateTime(QDate(2026, 12, 20), QTime(0, 0, 0));
    p->gauge().onTick();
    // Midnight is written as 12, not 0.
    QCOMPARE(p->gauge().Label1->text(), QStringLiteral("12:00 AM"));
    QCOMPARE(p->gauge().Label2->text(), QStringLiteral("Dec 20, 2026"));
}

// The chime belongs to the first second of an hour and to the setting 1 alone; greyed, stored as
// 2, counts as off.
void GaugeTest::hourlyChime_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("beeps");
    const QByteArray on = "[Options]\nHourlyChime=1\n";
    QTest::newRow("on the hour") << on << QTime(10, 0, 0) << 1;
    QTest::newRow("midnight") << on << QTime(0, 0, 0) << 1;
    QTest::newRow("one second later") << on << QTime(10, 0, 1) << 0;
    QTest::newRow("half past") << on << QTime(10, 30, 0) << 0;
    QTest::newRow("minute zero, second 59") << on << QTime(10, 0, 59) << 0;
    QTest::newRow("chime off") << QByteArray("[Options]\nHourlyChime=0\n") << QTime(10, 0, 0) << 0;
    QTest::newRow("chime greyed") << QByteArray("[Options]\nHourlyChime=2\n") << QTime(10, 0, 0)
                                  << 0;
}

void GaugeTest::hourlyChime() {
    QFETCH(QByteArray, file);
    QFETCH(QTime, time);
    auto p = TestProgram::started(file);
    // Changes the time of day and keeps the date. The times in the table lie before the clock's
    // start at 7:05 PM, so no hour counts as passed on the way, and the tick is judged by its own
    // second.
    p->system.clock.setTime(time);
    // Drops whatever was counted during the start.
    p->system.beeps = 0;
    p->gauge().onTick();
    QTEST(p->system.beeps, "beeps");
}

void GaugeTest::chimeIsTheTimeTextRule() {
    // The chime's rule as the time text states it: a beep for "00:00" at its third character,
    // another for "00:00" at its fourth, the hour having one digit or two.
    const auto textRule = [](const QString& text) {
        // In 10:00:00 the text 00:00 begins at the fourth character, in 9:00:00 at the third. It
        // cannot begin at both, so the sum is 0 or 1.
        return int(text.mid(2, 5) == u"00:00") + int(text.mid(3, 5) == u"00:00");
    };
    // All 86400 seconds of a day, each compared in three notations: two-digit hours, 12-hour with
    // AM or PM, and 24-hour without a leading zero. The arithmetic in chimeBeeps() must agree with
    // each of them.
    for (int s = 0; s < 24 * 60 * 60; ++s) {
        const QTime t = QTime::fromMSecsSinceStartOfDay(s * 1000);
        const int beeps = GaugeWindow::chimeBeeps(t);
        if (beeps != textRule(t.toString(u"hh:mm:ss")) ||
            beeps != textRule(t.toString(u"h:mm:ss AP")) ||
            beeps != textRule(t.toString(u"H:mm:ss")))
            QFAIL(qPrintable(t.toString(u"hh:mm:ss")));
    }
}

// The rows add an [Alarms] section to one of two option blocks, with the chime off or on. The
// chime setting also governs the beep that comes with an alarm, so the same alarm is silent with
// the first block and beeps once with the second.
void GaugeTest::alarms_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("message");  // empty: no box
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("beeps");  // all of them come before the box
    const QByteArray alarmsOn = "[Options]\nEnableAlarm=1\nHourlyChime=0\n";
    const QByteArray chimeOn = "[Options]\nEnableAlarm=1\nHourlyChime=1\n";
    QTest::newRow("12:00 AM at midnight")
        << alarmsOn + "[Alarms]\nAlarm1Time=12:00 AM\nAlarm1Message=night\nAlarm1Enabled=1\n"
        << QTime(0, 0, 0) << "It is 12:00 AM.  night"
        << "Alarm 1" << 0;
    QTest::newRow("12:00 PM at noon")
        << alarmsOn + "[Alarms]\nAlarm2Time=12:00 PM\nAlarm2Message=lunch\nAlarm2Enabled=1\n"
        << QTime(12, 0, 0) << "It is 12:00 PM.  lunch"
        << "Alarm 2" << 0;
    // One second past the minute is already too late when the alarm's second was not missed by a
    // stall.
    QTest::newRow("within the first second only")
        << alarmsOn + "[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=x\nAlarm1Enabled=1\n"
        << QTime(7, 30, 1) << ""
        << "" << 0;
    QTest::newRow("alarms option off")
        << QByteArray(
               "[Options]\nEnableAlarm=0\nHourlyChime=1\n[Alarms]\nAlarm1Time=07:30 AM\n"
               "Alarm1Enabled=1\n")
        << QTime(7, 30, 0) << ""
        << "" << 0;
    // The chime does not depend on the alarms option: with alarms off it still sounds on the hour,
    // and the alarm due then adds neither box nor beep.
    QTest::newRow("alarms option off, on the hour: the chime alone")
        << QByteArray(
               "[Options]\nEnableAlarm=0\nHourlyChime=1\n[Alarms]\nAlarm1Time=09:00 AM\n"
               "Alarm1Enabled=1\n")
        << QTime(9, 0, 0) << ""
        << "" << 1;
    QTest::newRow("alarm not enabled")
        << alarmsOn + "[Alarms]\nAlarm3Time=07:30 AM\nAlarm3Enabled=0\n"
        << QTime(7, 30, 0) << ""
        << "" << 0;
    QTest::newRow("chime on: beep then message")
        << chimeOn + "[Alarms]\nAlarm4Time=07:30 PM\nAlarm4Message=tea\nAlarm4Enabled=1\n"
        << QTime(19, 30, 0) << "It is 07:30 PM.  tea"
        << "Alarm 4" << 1;
    // Two beeps: one for the hour, one for the alarm.
    QTest::newRow("on the hour with chime: chime, alarm beep, message")
        << chimeOn + "[Alarms]\nAlarm1Time=09:00 AM\nAlarm1Message=go\nAlarm1Enabled=1\n"
        << QTime(9, 0, 0) << "It is 09:00 AM.  go"
        << "Alarm 1" << 2;
    // The text is built as time, full stop, two spaces and message, and nothing is trimmed when
    // the message is empty.
    QTest::newRow("empty message ends in full stop and two spaces")
        << alarmsOn + "[Alarms]\nAlarm3Time=06:15 AM\nAlarm3Message=\nAlarm3Enabled=1\n"
        << QTime(6, 15, 0) << "It is 06:15 AM.  "
        << "Alarm 3" << 0;
    QTest::newRow("markup shown as typed")
        << alarmsOn +
               "[Alarms]\nAlarm1Time=06:15 AM\nAlarm1Message=<b>bold</b> &amp;\nAlarm1Enabled=1\n"
        << QTime(6, 15, 0) << "It is 06:15 AM.  <b>bold</b> &amp;"
        << "Alarm 1" << 0;
    // Unfilled places of the time mask are kept as underscores. Such a time matches no second and
    // must not stop the later alarms from being looked at.
    QTest::newRow("incomplete time never fires, the others still do")
        << alarmsOn +
               "[Alarms]\nAlarm1Time=07:5_ __\nAlarm1Enabled=1\nAlarm2Time=07:50 AM\n"
               "Alarm2Message=second\nAlarm2Enabled=1\n"
        << QTime(7, 50, 0) << "It is 07:50 AM.  second"
        << "Alarm 2" << 0;
    // Tried at midnight on purpose: an absent time read as zero would fire just then.
    QTest::newRow("missing time never fires") << alarmsOn + "[Alarms]\nAlarm1Enabled=1\n"
                                              << QTime(0, 0, 0) << ""
                                              << "" << 0;
}

void GaugeTest::alarms() {
    QFETCH(QByteArray, file);
    QFETCH(QTime, time);
    QFETCH(QString, message);
    QFETCH(int, beeps);
    auto p = TestProgram::started(file);
    p->system.clock.setTime(time);
    p->system.beeps = 0;
    // No real count is -1, so a box that never opened cannot pass for one opened after no beeps.
    int beepsWhenShown = -1;
    // Called as a box opens. The count taken here must equal the final one, which shows that no
    // beep follows the box.
    p->dialogs.opened = [&](const FakeDialogs::Box&) { beepsWhenShown = p->system.beeps; };
    p->gauge().onTick();
    QCOMPARE(p->system.beeps, beeps);
    if (message.isEmpty()) {
        QVERIFY(p->dialogs.shown.empty());
        return;
    }
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->dialogs.shown[0].text, message);
    QCOMPARE(p->dialogs.shown[0].style, 64);
    QTEST(p->dialogs.shown[0].title, "title");
    QCOMPARE(beepsWhenShown, beeps);
}

void GaugeTest::sameTimeAlarmsFireInOrder_data() {
    // The alarms are judged by the tick at 07:30:00, but the text is made when a box opens: 180
    // seconds later the second one says 07:33.
    QTest::addColumn<int>("secondsOpen");  // how long the user takes to close each box
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("first box closed within the same second")
        << 0 << QStringList{"It is 07:30 AM.  one", "It is 07:30 AM.  three"};
    // Both are judged against the tick that found them due; the second box tells the time it
    // is shown at.
    QTest::newRow("first box closed two seconds later")
        << 2 << QStringList{"It is 07:30 AM.  one", "It is 07:30 AM.  three"};
    QTest::newRow("first box open three minutes")
        << 180 << QStringList{"It is 07:30 AM.  one", "It is 07:33 AM.  three"};
}

void GaugeTest::sameTimeAlarmsFireInOrder() {
    QFETCH(int, secondsOpen);
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Message=one\n"
        "Alarm1Enabled=1\nAlarm3Time=07:30 AM\nAlarm3Message=three\nAlarm3Enabled=1\n");
    p->system.clock.setTime(QTime(7, 30, 0));
    // Finds alarms 1 and 3 due, opens the box of alarm 1 and returns, with alarm 3 still to come.
    p->gauge().onTick();
    // Alarm 3 waits behind alarm 1's box while the clock ticks on.
    for (int i = 0; i < secondsOpen; ++i) {
        p->system.advance(1);
        // These ticks must neither open alarm 3 early nor make it due a second time.
        p->gauge().onTick();
    }
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    // Closes the box of alarm 1. The tick that waited goes on within this call, so alarm 3's box
    // is there when it returns.
    QVERIFY(p->dialogs.answer());
    QStringList texts;
    for (const auto& box : p->dialogs.shown) texts << box.text;
    QTEST(texts, "texts");
    QCOMPARE(p->dialogs.shown.back().title, QStringLiteral("Alarm 3"));
}

// A tick makes up for what fell between it and the tick before, but reaches back an hour at most.
// The chimes column leaves out the beep that accompanies an alarm, so a row with one alarm and one
// chime stands for two beeps.
void GaugeTest::missedSeconds_data() {
    // The tick before and the tick after a stall, a suspend or a step of the clock; alarm 1 set
    // to 07:30 AM, alarm 2 to 12:00 AM, both enabled, chime on.
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("chimes");  // beeps less one per alarm shown
    const QDate day(2026, 12, 20);
    // The days argument puts the second tick on a later date, for the spans that cross midnight.
    const auto at = [&day](int h, int m, int s, int days = 0) {
        return QDateTime(day.addDays(days), QTime(h, m, s));
    };
    QTest::newRow("the next second")
        << at(7, 29, 59) << at(7, 30, 0) << QStringList{"It is 07:30 AM.  one"} << 0;
    QTest::newRow("stopped for 90 s across the minute")
        << at(7, 29, 10) << at(7, 30, 40) << QStringList{"It is 07:30 AM.  one"} << 0;
    // The box tells the time at which it is shown, 07:45, not the 07:30 it was set for.
    QTest::newRow("clock stepped forward across the minute")
        << at(7, 29, 59) << at(7, 45, 0) << QStringList{"It is 07:45 AM.  one"} << 0;
    // Midnight is both alarm 2's time and a full hour, so the span brings one box and one chime.
    QTest::newRow("across midnight")
        << at(23, 59, 30) << at(0, 0, 30, 1) << QStringList{"It is 12:00 AM.  midnight"} << 1;
    // The hour from 07:15 to 08:15 holds alarm 1 and eight o'clock. Alarm 2 at midnight and the
    // hours before are too long ago.
    QTest::newRow("suspended overnight: only the last hour is made up")
        << at(22, 0, 0) << at(8, 15, 0, 1) << QStringList{"It is 08:15 AM.  one"} << 1;
    // The last hour begins at 07:30:01, one second after the alarm, and still contains eight
    // o'clock.
    QTest::newRow("missed longer ago than an hour")
        << at(7, 0, 0) << at(8, 30, 1) << QStringList{} << 1;
    QTest::newRow("the same second twice: once")
        << at(7, 30, 0) << at(7, 30, 0) << QStringList{} << 0;
    QTest::newRow("after the alarm's second") << at(7, 30, 0) << at(7, 30, 1) << QStringList{} << 0;
    // A step back is judged as before anything was missed: by the tick's own second.
    QTest::newRow("stepped back onto the alarm's second: it fires again")
        << at(7, 31, 0) << at(7, 30, 0) << QStringList{"It is 07:30 AM.  one"} << 0;
    QTest::newRow("stepped back past it") << at(7, 31, 0) << at(7, 29, 0) << QStringList{} << 0;
    // Nine, ten and eleven were passed, but the hour that ends at 11:00:05 contains just eleven.
    QTest::newRow("three hours stepped over: one chime")
        << at(8, 59, 50) << at(11, 0, 5) << QStringList{} << 1;
    QTest::newRow("stopped across the hour") << at(9, 59, 30) << at(10, 1, 0) << QStringList{} << 1;
    QTest::newRow("the hour's second ticked twice")
        << at(10, 0, 0) << at(10, 0, 0) << QStringList{} << 0;
}

void GaugeTest::missedSeconds() {
    QFETCH(QDateTime, before);
    QFETCH(QDateTime, after);
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\nHourlyChime=1\n[Alarms]\nAlarm1Time=07:30 AM\n"
        "Alarm1Message=one\nAlarm1Enabled=1\nAlarm2Time=12:00 AM\nAlarm2Message=midnight\n"
        "Alarm2Enabled=1\n");
    p->system.clock = before;
    // Sets the starting point of the span. This tick may fire or chime itself, as at 07:30:00, so
    // the notes are cleared before the second one.
    p->gauge().onTick();
    p->dialogs.shown.clear();
    p->system.beeps = 0;
    p->system.clock = after;
    p->gauge().onTick();
    QStringList texts;
    for (const auto& box : p->dialogs.shown) texts << box.text;
    QTEST(texts, "texts");
    // With the chime on each alarm shown brings one beep of its own; what is left over are the
    // chimes.
    QTEST(p->system.beeps - int(texts.size()), "chimes");
    // Made up once: the next second has nothing left to make up.
    p->dialogs.shown.clear();
    p->system.beeps = 0;
    // A tick that made up for a span must also move the starting point on, or the next one would
    // find the same alarms missed again.
    p->system.advance(1);
    p->gauge().onTick();
    QVERIFY(p->dialogs.shown.empty());
}

void GaugeTest::openEditorFiresWithUnsavedValues() {
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm2Time=08:00 AM\nAlarm2Enabled=1\n"
        "Alarm2Message=stored\n");
    AlarmEditor& editor = p->editor(2);
    // The editor has to be open: its fields then stand in for the stored alarm, although nothing
    // has been saved.
    p->reg().show(editor);
    editor.MaskedEdit1->loadText(QStringLiteral("08:01 AM"));
    editor.Text1->setText(QStringLiteral("typed"));
    // The stored time. With the editor showing 08:01 the alarm must not go off now.
    p->system.clock.setTime(QTime(8, 0, 0));
    p->gauge().onTick();
    QVERIFY(p->dialogs.shown.empty());
    p->system.clock.setTime(QTime(8, 1, 0));
    p->gauge().onTick();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->dialogs.shown[0].text, QStringLiteral("It is 08:01 AM.  typed"));
    // Leaves no box open, since an alarm whose box is still open is not shown again.
    QVERIFY(p->dialogs.answer());
    // Cancel drops the change: the stored alarm is in force again.
    editor.cancelCommand();
    // Lets the event loop finish closing the editor before the next tick looks at the alarms.
    TestProgram::settle();
    p->dialogs.shown.clear();
    p->system.clock.setTime(QTime(8, 1, 0));
    p->gauge().onTick();
    QVERIFY(p->dialogs.shown.empty());
    // A minute back from the last tick, so this one is judged by its own second: the stored time
    // is due and the stored message shown.
    p->system.clock.setTime(QTime(8, 0, 0));
    p->gauge().onTick();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->dialogs.shown[0].text, QStringLiteral("It is 08:00 AM.  stored"));
}

// An open box holds up just the tick that opened it. Ticks that come later sample, draw and fire
// other alarms as usual.
void GaugeTest::laterTicksRunWhileAlarmBoxIsOpen() {
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Enabled=1\n"
        "Alarm1Message=one\nAlarm2Time=07:31 AM\nAlarm2Enabled=1\nAlarm2Message=two\n");
    p->system.clock.setTime(QTime(7, 30, 0));
    p->gauge().onTick();
    // The tick has returned with the box open; the same second ticks again, then a minute
    // passes.
    QCOMPARE(p->dialogs.open.size(), std::size_t(1));
    // The same second again must not bring up alarm 1 twice.
    p->gauge().onTick();
    // One tick for each second up to 07:31:00, when alarm 2 is due.
    for (int i = 0; i < 60; ++i) {
        p->system.advance(1);
        p->gauge().onTick();
    }
    QCOMPARE(p->gauge().Label1->text(), QStringLiteral("7:31 AM"));
    // One box for alarm 1 (never stacked), and alarm 2 fired in its own box meanwhile.
    QCOMPARE(p->dialogs.shown.size(), std::size_t(2));
    QCOMPARE(p->dialogs.shown[0].title, QStringLiteral("Alarm 1"));
    QCOMPARE(p->dialogs.shown[1].title, QStringLiteral("Alarm 2"));
    QCOMPARE(p->dialogs.shown[1].text, QStringLiteral("It is 07:31 AM.  two"));
    // Closed after alarm 2's second has passed, alarm 1's box brings no other.
    p->system.advance(1);
    QVERIFY(p->dialogs.answer());
    // Two boxes are open, so two answers are needed. The shown list counts openings and not what
    // is open, so it staying at 2 means that closing them opened no third.
    QVERIFY(p->dialogs.answer());
    QCOMPARE(p->dialogs.shown.size(), std::size_t(2));
}

void GaugeTest::alarmWithOpenBoxNotShownAgain_data() {
    QTest::addColumn<QDateTime>("again");  // a later tick that finds alarm 1 due again
    const QDate day(2026, 12, 20);
    QTest::newRow("clock stepped back onto its second") << QDateTime(day, QTime(7, 30, 0));
    // The time matches again on a new date, so it is the open box alone that keeps the alarm
    // quiet.
    QTest::newRow("a day later") << QDateTime(day.addDays(1), QTime(7, 30, 0));
}

void GaugeTest::alarmWithOpenBoxNotShownAgain() {
    QFETCH(QDateTime, again);
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\nHourlyChime=1\n[Alarms]\nAlarm1Time=07:30 AM\n"
        "Alarm1Enabled=1\nAlarm1Message=one\n",
        QDateTime(QDate(2026, 12, 20), QTime(7, 30, 0)));
    p->gauge().onTick();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    p->system.advance(5);
    p->gauge().onTick();
    // Ticks at 07:29:59 and then at 07:30:00, so that the alarm's second is newly reached both
    // after a step back and after a day's leap.
    const auto dueAgain = [&] {
        p->system.clock = again.addSecs(-1);
        p->gauge().onTick();
        // Reset between the two ticks: after the leap of a day the first one makes up for the
        // chime of seven o'clock, and that beep is not the alarm's.
        p->system.beeps = 0;
        p->system.clock = again;
        p->gauge().onTick();
    };
    dueAgain();
    // Neither a second box nor its beep while the first is open.
    QCOMPARE(p->dialogs.shown.size(), std::size_t(1));
    QCOMPARE(p->system.beeps, 0);
    // Once it is answered the alarm fires again.
    QVERIFY(p->dialogs.answer());
    // Goes back one second from where the clock stands and reaches the alarm's second once more,
    // now with no box in the way.
    dueAgain();
    QCOMPARE(p->dialogs.shown.size(), std::size_t(2));
    QCOMPARE(p->system.beeps, 1);
}

// A tick samples first, then deals with the alarms, then draws, so a box comes between its
// sampling and its drawing. The values 70, 40 and 90 tell which tick drew.
void GaugeTest::tickWaitingInBoxDrawsItsOwnValues() {
    auto p = TestProgram::started(
        "[Options]\nEnableAlarm=1\n[Alarms]\nAlarm1Time=07:30 AM\nAlarm1Enabled=1\n");
    p->system.clock.setTime(QTime(7, 29, 59));
    p->system.resources[1] = 70;
    p->gauge().onTick();
    p->system.advance(1);
    // Sampled by the tick that opens the box and kept with it, whatever later ticks read.
    p->system.resources[1] = 40;
    p->gauge().onTick();
    // While its box is open the tick draws nothing: the bars keep what the tick before drew.
    QCOMPARE(p->dialogs.open.size(), std::size_t(1));
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - 70%"));
    // A later tick draws its own values meanwhile.
    p->system.resources[1] = 90;
    p->system.advance(1);
    p->gauge().onTick();
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - 90%"));
    // Then the tick that waited draws what it sampled before the box.
    QVERIFY(p->dialogs.answer());
    // The older 40 replaces the 90 already drawn, until another tick draws anew.
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - 40%"));
    QCOMPARE(p->gauge().Panel3D2->fillColor(), kYellow);
}

// The tooltip a hover in the middle of the control brings up, as the application asks for it.
QString GaugeTest::tooltipOf(QWidget* w) {
    QToolTip::hideText();
    const QPoint at = w->rect().center();
    // Carries the point both in the widget's own coordinates and on the screen, as Qt's own
    // tooltip events do.
    QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
    // An empty string stands for a control that brought up no tooltip.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QString GaugeTest::descriptionOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    // The text in brackets matches none of the hints, and names the cause when a comparison fails.
    return iface ? iface->text(QAccessible::Description) : QStringLiteral("(no interface)");
}

// Numbers and dates follow the default locale, while the English wording around them stays. German
// gives a decimal comma and its own names for day and month, and American English puts the month
// before the day.
void GaugeTest::hints_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("processors");
    QTest::addColumn<QString>("hint");
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    QTest::newRow("GDI gauge") << "Panel3D2" << uk << 15 << "Free memory: 21.3 GiB of 23.5 GiB";
    QTest::newRow("GDI gauge, German numbers")
        << "Panel3D2" << de << 15 << "Free memory: 21,3 GiB of 23,5 GiB";
    QTest::newRow("User gauge") << "Panel3D3" << uk << 15
                                << "Processors idle: 71 % over the last second (15 processors)";
    // One processor needs the singular.
    QTest::newRow("User gauge, one processor")
        << "Panel3D3" << uk << 1 << "Processors idle: 71 % over the last second (1 processor)";
    QTest::newRow("R") << "Command3D1" << uk << 15 << "Reboot the computer (asks first)";
    QTest::newRow("X below R") << "Command3D2" << uk << 15
                               << "Log out of this desktop session (asks first)";
    QTest::newRow("X right of R") << "Command3D3" << uk << 15
                                  << "Log out of this desktop session (asks first)";
    QTest::newRow("date") << "Panel3D4" << uk << 15 << "Sunday, 20 December 2026";
    QTest::newRow("time") << "Panel3D1" << uk << 15 << "Sunday, 20 December 2026";
    QTest::newRow("date, American") << "Panel3D4" << us << 15 << "Sunday, December 20, 2026";
    QTest::newRow("date, German") << "Panel3D4" << de << 15 << "Sonntag, 20. Dezember 2026";
}

// Byte counts around 2^63, which is 8 EiB and one more than a signed 64-bit integer can hold. A
// count that passed through a signed type would turn negative from there on.
void GaugeTest::memoryHintAtTheLargestFigures_data() {
    QTest::addColumn<quint64>("free");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("hint");
    QTest::newRow("below 8 EiB") << quint64(1) << quint64(0x7fffffffffffffffULL)
                                 << "Free memory: 1 bytes of 8.0 EiB";
    QTest::newRow("8 EiB") << quint64(0x4000000000000000ULL) << quint64(0x8000000000000000ULL)
                           << "Free memory: 4.0 EiB of 8.0 EiB";
    // The largest count is one byte short of 16 EiB and rounds up to it; the free figure is three
    // quarters of that.
    QTest::newRow("the largest") << quint64(0xC000000000000000ULL) << quint64(UINT64_MAX)
                                 << "Free memory: 12.0 EiB of 16.0 EiB";
}

void GaugeTest::memoryHintAtTheLargestFigures() {
    QFETCH(quint64, free);
    QFETCH(quint64, total);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // The default locale is shared by the whole process, so it is put back even when a check ends
    // the test early.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    auto p = TestProgram::started();
    p->system.freeBytes = free;
    p->system.totalBytes = total;
    // No tick is needed after setting the figures, because the memory hint reads them when asked.
    QTEST(tooltipOf(p->gauge().Panel3D2), "hint");
}

void GaugeTest::hints() {
    QFETCH(QString, control);
    QFETCH(QLocale, locale);
    QFETCH(int, processors);
    QFETCH(QString, hint);
    // Set before the program is built, so that whatever it formats from the start on uses this
    // locale too.
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    // Two rows, so that the date and time panels and the lower X are there to be asked.
    auto p = TestProgram::started("[Options]\nShowDateAndTime=1\n",
                                  QDateTime(QDate(2026, 12, 20), QTime(23, 59, 30)));
    p->system.freeBytes = 22870523085;   // 21.3 GiB
    p->system.totalBytes = 25232932864;  // 23.5 GiB
    p->system.processors = processors;
    p->system.resources[2] = 71;
    // Needed for the User gauge, whose hint repeats the figure last drawn, here 71.
    p->gauge().onTick();
    auto* w = p->gauge().findChild<QWidget*>(control);
    QVERIFY(w);
    QVERIFY(w->isVisibleTo(&p->gauge()));
    // Tooltip and description are to be the same text, so what a hover shows is also there for a
    // screen reader.
    QCOMPARE(tooltipOf(w), hint);
    QCOMPARE(descriptionOf(w), hint);
    // The design's captions stay as they are.
    QCOMPARE(p->gauge().Label3->text(), QStringLiteral("GDI - 58%"));
    // The caption and the hint share the 71. The GDI caption's 58 is the fake's own figure, which
    // does not follow from the byte counts set above.
    QCOMPARE(p->gauge().Label4->text(), QStringLiteral("User - 71%"));
    QCOMPARE(p->gauge().Command3D1->text(), QStringLiteral("R"));
}

void GaugeTest::hintsGiveTheFiguresWhenAsked() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    auto p = TestProgram::started("[Options]\nShowDateAndTime=1\n",
                                  QDateTime(QDate(2026, 12, 20), QTime(23, 59, 59)));
    GaugeWindow& g = p->gauge();
    // A shift by 30 multiplies by 1 GiB.
    p->system.totalBytes = 8ull << 30;
    p->system.freeBytes = 2ull << 30;
    p->system.resources[2] = 40;
    g.onTick();
    QCOMPARE(descriptionOf(g.Panel3D2), QStringLiteral("Free memory: 2.0 GiB of 8.0 GiB"));
    // Memory is read when asked, between ticks too.
    p->system.freeBytes = 3ull << 30;
    QCOMPARE(descriptionOf(g.Panel3D2), QStringLiteral("Free memory: 3.0 GiB of 8.0 GiB"));
    QCOMPARE(tooltipOf(g.Panel3D2), QStringLiteral("Free memory: 3.0 GiB of 8.0 GiB"));
    // The tooltip's own label, a child of the panel while it shows, is not part of its name.
    QCOMPARE(QAccessible::queryAccessibleInterface(g.Panel3D2)->text(QAccessible::Name),
             QStringLiteral("GDI - 58%"));
    // The processors' figure is the one the gauge shows: the next tick's.
    p->system.resources[2] = 90;
    // The new figure waits for a tick, so that hint and gauge cannot disagree. The four processors
    // are what the fake reports when a test sets none.
    QCOMPARE(descriptionOf(g.Panel3D3),
             QStringLiteral("Processors idle: 40 % over the last second (4 processors)"));
    g.onTick();
    QCOMPARE(descriptionOf(g.Panel3D3),
             QStringLiteral("Processors idle: 90 % over the last second (4 processors)"));
    // The date follows the clock, even while the captions wait for the next tick.
    QCOMPARE(descriptionOf(g.Panel3D4), QStringLiteral("Sunday, 20 December 2026"));
    // One second on from 23:59:59 is the next day. No tick follows, so the hint must read the
    // clock itself.
    p->system.advance(1);
    QCOMPARE(tooltipOf(g.Panel3D1), QStringLiteral("Monday, 21 December 2026"));
    QCOMPARE(descriptionOf(g.Panel3D4), QStringLiteral("Monday, 21 December 2026"));
}

// Command1 holds the keyboard focus but is hidden from assistive tools, so the strip must leave it
// out of its children, their indexes and its focus child while it goes on working as a widget.
void GaugeTest::focusHolderUnknownToScreenReaders() {
    auto p = TestProgram::started("[Options]\nShowDateAndTime=1\n");
    GaugeWindow& g = p->gauge();
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&g);
    QVERIFY(strip);
    QCOMPARE(strip->role(), QAccessible::Window);
    QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(g.Command1);
    // Either having no interface or having an invalid one counts as unknown.
    QVERIFY(!holder || !holder->isValid());
    // Every other control is a child, each where the strip says it is.
    QList<QObject*> children;
    for (int i = 0; i < strip->childCount(); ++i) {
        QAccessibleInterface* child = strip->child(i);
        QVERIFY(child && child->isValid());
        // child() and indexOfChild() must be each other's inverse: leaving a widget out of one but
        // not the other would shift the indexes.
        QCOMPARE(strip->indexOfChild(child), i);
        children << child->object();
    }
    // The order counts, since the lists are compared place by place: the gauges, the date and time
    // panels, then the three buttons.
    const QList<QObject*> controls{g.Panel3D2,   g.Panel3D3,   g.Panel3D4,  g.Panel3D1,
                                   g.Command3D1, g.Command3D2, g.Command3D3};
    QCOMPARE(children, controls);
    QCOMPARE(strip->indexOfChild(holder), -1);

    // It still holds the focus, and Enter there does nothing.
    g.activateWindow();
    // Focus arrives only with the activation, which is handled in the event loop.
    QVERIFY(QTest::qWaitForWindowActive(&g));
    QCOMPARE(QApplication::focusWidget(), g.Command1);
    // The focus does lie inside the strip, yet no child is named, since the one that has it is not
    // listed.
    QVERIFY(!strip->focusChild());
    QTest::keyClick(&g, Qt::Key_Return);
    TestProgram::settle();
    QVERIFY(p->dialogs.shown.empty());
    QVERIFY(p->system.exitCodes.empty());
    // Catches a window of any kind that Enter might have opened, beyond the boxes the fake notes.
    QWidgetList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown << w;
    QCOMPARE(shown, QWidgetList{&g});
}

// The holder lies below the strip's normal bottom edge, at pixel 33 or lower. A window manager
// that makes the strip higher brings it into view: in part at 50 pixels, wholly at 120.
void GaugeTest::focusHolderNeverDrawn_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("height");  // what the window manager makes of the strip's height
    // sway's smallest floating window is 50 px high.
    QTest::newRow("one row, 50 px high") << QByteArray() << 50;
    QTest::newRow("two rows, 50 px high") << QByteArray("[Options]\nShowDateAndTime=1\n") << 50;
    QTest::newRow("two rows, the holder all inside")
        << QByteArray("[Options]\nShowDateAndTime=1\n") << 120;
}

void GaugeTest::focusHolderNeverDrawn() {
    QFETCH(QByteArray, settings);
    QFETCH(int, height);
    auto p = TestProgram::started(settings);
    GaugeWindow& g = p->gauge();
    // Takes the place of the window manager: the width stays and the height becomes the row's.
    g.setFixedSize(g.width(), height);
    TestProgram::settle();
    // Just the part of the holder inside the strip. If it were empty the loops below would check
    // nothing, hence the check that follows.
    const QRect holder = g.Command1->geometry() & g.rect();
    QVERIFY(!holder.isEmpty());
    // Where it lies the strip shows its bare background, and a click there does nothing.
    const QImage image = g.grab().toImage();
    const QColor background = g.palette().color(QPalette::Window);
    // The grabbed image is in device pixels, so widget coordinates are multiplied by its ratio
    // before a pixel is read.
    const qreal ratio = image.devicePixelRatio();
    for (int y = holder.top(); y <= holder.bottom(); ++y)
        for (int x = holder.left(); x <= holder.right(); ++x)
            QVERIFY2(image.pixelColor(QPoint(x, y) * ratio) == background,
                     qPrintable(QStringLiteral("drawn at %1,%2").arg(x).arg(y)));
    // In the middle of the visible part, so that the click lands within the strip even when the
    // holder is cut off.
    QTest::mouseClick(&g, Qt::LeftButton, {}, holder.center());
    TestProgram::settle();
    QVERIFY(!g.Command1->isDown());
    QVERIFY(p->dialogs.shown.empty());
    // A click on the bare background must not open the panel either, as one on a gauge does.
    QVERIFY(!p->reg().Form2().isVisible());
}

QTEST_MAIN(GaugeTest)
#include "test_gauge.moc"
