#include "gauge/GaugeWindow.h"

#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <limits>
#include <utility>

#include "alarms/AlarmEditor.h"
#include "app/WindowRegistry.h"
#include "gauge/StripAccessible.h"
#include "panel/ControlPanel.h"
#include "platform/Bell.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Readings.h"
#include "platform/Screen.h"
#include "platform/Session.h"
#include "platform/Stacking.h"
#include "platform/WindowHints.h"
#include "toolkit/Button3D.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"
#include "toolkit/Place.h"
#include "toolkit/ProgramIcon.h"
#include "toolkit/SecondTimer.h"
#include "toolkit/Style.h"
#include "toolkit/TimeFormat.h"

namespace {

// Design rectangles in twips: the activation step sizes the window from them.
constexpr QRect kPanelGdi{0, 0, 1335, 255};
constexpr QRect kPanelUser{1320, 0, 1335, 255};
constexpr QRect kPanelDate{0, 240, 1335, 255};
constexpr QRect kPanelTime{1320, 240, 1335, 255};
constexpr QRect kButtonRestart{2640, 0, 255, 255};
constexpr QRect kButtonExitLower{2640, 240, 255, 255};
constexpr QRect kButtonExitRight{2880, 0, 255, 255};

// Neighbours overlap by 15 twips to share a border line; the sizes are the controls' widths
// and heights less these trims.
// Two rows: the gauges and "R"; of the second "X" only 22 twips show.
constexpr int kTwoRowWidthTrim = 23;
// One row: the gauges, "R" and the second "X".
constexpr int kOneRowWidthTrim = 40;
// The height stops short of the last row's bottom, so the row below stays out of sight.
constexpr int kHeightTrim = 8;
// Along the top edge the strip keeps clear of the screen's top-right corner by this much.
constexpr int kTopEdgeRightGap = 650;
constexpr int kTopEdgeTop = 1;

// A window manager that moves the shown strip elsewhere than placed has done so by then, or
// by the second time on a busy machine.
constexpr int kHeldBackAfterMs[] = {250, 1000};

// Free below 25 % is red, up to 50 % yellow, above that green.
constexpr int kRedBelow = 25;
constexpr int kYellowUpTo = 50;

Label* makeCaption(FillPanel* panel, const QRect& t, const char* name) {
    auto* label = twips::place(new Label(QString(), panel, Qt::AlignCenter), t, name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The hints, built only when a tooltip is about to show or a screen reader asks.
QString memoryHint(Readings& readings) {
    const QLocale locale;
    const auto size = [&locale](std::uint64_t bytes) {
        // The toolkit's sizes are signed: the top half of the range, 8 EiB and over, is told
        // here in the unit it would use.
        if (bytes > std::uint64_t{std::numeric_limits<qint64>::max()})
            return locale.toString(static_cast<double>(bytes) / 0x1p60, 'f', 1) +
                   QStringLiteral(" EiB");
        return locale.formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeIecFormat);
    };
    return QStringLiteral("Free memory: %1 of %2")
        .arg(size(readings.GetFreeSpace(0)), size(readings.totalMemory()));
}

QString processorHint(int idlePercent, int processors) {
    return QStringLiteral("Processors idle: %1 % over the last second (%2 %3)")
        .arg(idlePercent)
        .arg(processors)
        .arg(processors == 1 ? QStringLiteral("processor") : QStringLiteral("processors"));
}

}  // namespace

GaugeWindow::GaugeWindow(WindowRegistry& registry, const Services& services)
    : Form(registry, WindowId::Form1),
      readings_(services.readings),
      clock_(services.clock),
      bell_(services.bell),
      screen_(services.screen),
      stacking_(services.stacking),
      session_(services.session),
      dialogs_(services.dialogs) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Vornell"));
    setWindowIcon(programIcon());
    QFont f = font();
    f.setPointSizeF(7.5);
    f.setBold(true);
    setFont(f);

    // Declared in design order, so the later control lies over the shared border line.
    Panel3D2 = twips::place(new FillPanel(this), kPanelGdi, "Panel3D2");
    Label3 = makeCaption(Panel3D2, {60, 30, 1245, 225}, "Label3");
    Panel3D3 = twips::place(new FillPanel(this), kPanelUser, "Panel3D3");
    Label4 = makeCaption(Panel3D3, {60, 30, 1215, 225}, "Label4");
    Panel3D4 = twips::place(new FillPanel(this), kPanelDate, "Panel3D4");
    Label2 = makeCaption(Panel3D4, {30, 30, 1245, 225}, "Label2");
    Panel3D1 = twips::place(new FillPanel(this), kPanelTime, "Panel3D1");
    Label1 = makeCaption(Panel3D1, {30, 30, 1275, 225}, "Label1");
    Command3D1 =
        twips::place(new Button3D(QStringLiteral("R"), this), kButtonRestart, "Command3D1");
    Command3D2 =
        twips::place(new Button3D(QStringLiteral("X"), this), kButtonExitLower, "Command3D2");
    Command3D3 =
        twips::place(new Button3D(QStringLiteral("X"), this), kButtonExitRight, "Command3D3");
    Command3D1->setAccessibleName(QStringLiteral("Restart Windows"));
    Command3D2->setAccessibleName(QStringLiteral("Exit Windows"));
    Command3D3->setAccessibleName(QStringLiteral("Exit Windows"));
    // Below the bottom edge in both sizes: it holds the focus and does nothing.
    auto* holder = twips::place(new FocusHolder(QStringLiteral("Has Focus"), this),
                                {1200, 600, 1275, 315}, "Command1");
    Command1 = holder;
    Command1->setDefault(true);
    setTabOrder(Command3D3, Command1);

    Panel3D2->setGauge(true);
    Panel3D3->setGauge(true);
    for (FillPanel* p : {Panel3D1, Panel3D2, Panel3D3, Panel3D4})
        connect(p, &FillPanel::clicked, this, &GaugeWindow::openControlPanel);
    connect(Command3D1, &QPushButton::clicked, this, &GaugeWindow::restartCommand);
    connect(Command3D2, &QPushButton::clicked, this, &GaugeWindow::exitCommand);
    connect(Command3D3, &QPushButton::clicked, this, &GaugeWindow::exitCommand);

    // The design's size and place, until the load step places the strip by its rule.
    resize(twips::size(3585, 1050));
    move(twips::point(4350, 6990));

    // What the captions and letters leave unsaid, as tooltips and screen readers' descriptions.
    Panel3D2->setHint([this] { return memoryHint(readings_); });
    Panel3D3->setHint(
        [this] { return processorHint(Panel3D3->fillPercent(), readings_.processorCount()); });
    for (FillPanel* p : {Panel3D4, Panel3D1})
        p->setHint([this] { return QLocale().toString(clock_.now().date(), QLocale::LongFormat); });
    const QString restartHint = QStringLiteral("Reboot the computer (asks first)");
    const QString exitHint = QStringLiteral("Log out of this desktop session (asks first)");
    for (const auto& [button, hint] :
         {std::pair{Command3D1, restartHint}, std::pair{Command3D2, exitHint},
          std::pair{Command3D3, exitHint}}) {
        button->setToolTip(hint);
        button->setAccessibleDescription(hint);
    }
    // Screen readers see the strip without the focus holder.
    stripaccessible::install(*this, *holder);

    Timer1 = new SecondTimer([this] { return clock_.now().toMSecsSinceEpoch(); }, this);
    connect(Timer1, &SecondTimer::timeout, this, &GaugeWindow::onTick);
}

GaugeWindow::~GaugeWindow() = default;

void GaugeWindow::onLoad() {
    Timer1->start();
    // Writes the stored options back and applies Always On Top: the one place start-up does.
    registry().Form2().okCommand();
    // Sized and placed before it is first shown, and again whenever the screen changes.
    placeStrip();
    screen_.onScreenChange([this] { placeStrip(); });
}

QSize GaugeWindow::sizeTwips(bool twoRows) {
    const QRect& p = kPanelGdi;
    if (twoRows)
        return {2 * p.width() + kButtonRestart.width() - kTwoRowWidthTrim,
                p.height() + kPanelDate.height() - kHeightTrim};
    return {p.width() + kPanelUser.width() + kButtonRestart.width() + kButtonExitRight.width() -
                kOneRowWidthTrim,
            p.height() - kHeightTrim};
}

QPoint GaugeWindow::positionTwips(const QSize& size, bool onTop, const QRect& screen) {
    const int right = screen.x() + screen.width();
    if (onTop) return {right - size.width() - kTopEdgeRightGap, screen.y() + kTopEdgeTop};
    return {right - size.width(), screen.y() + screen.height() - size.height()};
}

int GaugeWindow::flushStart(int originPx, int endPx, int sizePx, qreal ratio) {
    if (qFuzzyCompare(ratio, qRound(ratio))) return endPx - sizePx;
    // The screen's last device pixel is the smallest end that still shows as endPx; the
    // window covers its size in device pixels, rounded, from its rounded start.
    const int deviceSize = qRound(sizePx * ratio);
    const int deviceEnd = static_cast<int>(std::ceil((endPx - originPx - 0.5) * ratio));
    return originPx + static_cast<int>(std::floor((deviceEnd - deviceSize) / ratio));
}

void GaugeWindow::onActivate() {
    placeStrip();
    Panel3D2->setFillColor(style::kGreen);
    Panel3D3->setFillColor(style::kGreen);
}

void GaugeWindow::placeStrip() {
    ControlPanel& panel = registry().Form2();
    const bool twoRows = panel.Check2->value() == 1;
    const bool onTop = panel.Check5->value() != 0;
    const QRect screen = screen_.screenTwips();
    const QSize t = sizeTwips(twoRows);
    const QPoint at = positionTwips(t, onTop, screen);

    // The size is rounded on its own, so the row the design leaves out stays out; a window
    // flush with the screen's corner is placed from the rounded sizes and edges, so it stays
    // flush.
    const QSize size = twips::size(t.width(), t.height());
    QPoint pos = twips::point(at.x(), at.y());
    if (!onTop) {
        const QScreen* shownOn = this->screen();
        const QPoint origin = shownOn ? shownOn->geometry().topLeft() : QPoint();
        const qreal ratio = shownOn ? shownOn->devicePixelRatio() : 1.0;
        pos = QPoint(flushStart(origin.x(), twips::toPixels(screen.x() + screen.width()),
                                size.width(), ratio),
                     flushStart(origin.y(), twips::toPixels(screen.y() + screen.height()),
                                size.height(), ratio));
    }
    // Where the compositor keeps the strip at its edge, the window is placed there in its stead.
    const QMargins fromEdges =
        onTop ? QMargins(0, twips::toPixels(kTopEdgeTop), twips::toPixels(kTopEdgeRightGap), 0)
              : QMargins();
    const bool atEdge = stacking_.placeAtEdge(*this, size, onTop, fromEdges);
    const bool moved = !atEdge && isVisible() && (pos != this->pos() || size != this->size());
    placedAt_ = pos;
    setFixedSize(size);
    move(pos);
    if (moved)
        for (const int after : kHeldBackAfterMs)
            QTimer::singleShot(after, this, [this, pos] { unlessHeldBack(pos); });
    // What lies wholly outside the window is not there for a screen reader either. The
    // invisible default button stays: it holds the focus so that Enter does nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{Panel3D1, Panel3D2, Panel3D3, Panel3D4,
                                                      Command3D1, Command3D2, Command3D3})
        w->setVisible(rect().intersects(w->geometry()));
}

void GaugeWindow::unlessHeldBack(const QPoint& pos) {
    // A later placement has its own check; one the window manager followed needs none.
    if (!isVisible() || placedAt_ != pos || this->pos() == pos) return;
    // Some window managers keep room for a title bar on screen when a shown window moves,
    // frame or none, but map a window where it asks: so the strip is shown again at its place,
    // without taking the focus from where it is.
    const bool focused = isActiveWindow();
    setAttribute(Qt::WA_ShowWithoutActivating);
    hide();
    move(pos);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (focused) windowhints::activate(*this);
}

QColor GaugeWindow::colourFor(int v) {
    if (v < kRedBelow) return style::kRed;
    if (v <= kYellowUpTo) return style::kYellow;
    return style::kGreen;
}

void GaugeWindow::onTick() {
    const int gdi = readings_.GetFreeSystemResources(1);
    const int user = readings_.GetFreeSystemResources(2);

    // The chime and the alarms answer for every second since the last tick, so a stall, a
    // suspend or a step of the clock misses none of them; each alarm is judged against this
    // tick's span however long an earlier alarm's box stays open.
    const QDateTime now = clock_.now();
    const TickSpan span = TickSpan::between(lastTick_, now);
    lastTick_ = now;
    refreshClock(now);
    hourlyChime(span);
    const TickRest rest{span, 1, gdi, user};
    if (registry().Form2().Check3->value() == 1)
        alarmTests(rest);
    else
        drawGauges(rest);
}

void GaugeWindow::drawGauges(const TickRest& rest) {
    drawGauge(Panel3D2, Label3, QStringLiteral("GDI - "), rest.gdi);
    drawGauge(Panel3D3, Label4, QStringLiteral("User - "), rest.user);
}

void GaugeWindow::drawGauge(FillPanel* panel, Label* label, const QString& prefix, int value) {
    panel->setFillColor(colourFor(value));
    panel->setFillPercent(value);
    label->setCaption(prefix + QString::number(value) + u'%');
}

void GaugeWindow::refreshClock(const QDateTime& now) {
    // The captions show the minute and the day: their texts are built again only when one of
    // those changes, not every second.
    const QTime time = now.time();
    const std::pair<QDate, int> shown{now.date(),
                                      time.isValid() ? time.hour() * 60 + time.minute() : -1};
    if (clockShown_ == shown) return;
    clockShown_ = shown;
    Label1->setCaption(timefmt::hMmAmPm(time));
    Label2->setCaption(timefmt::mmmDYyyy(shown.first));
}

int GaugeWindow::chimeBeeps(const QTime& time) {
    // One beep in the first second of each hour: what looking for "00:00" at the third and at
    // the fourth character of the time text comes to, whether its hour has one digit or two.
    return time.minute() == 0 && time.second() == 0 ? 1 : 0;
}

void GaugeWindow::hourlyChime(const TickSpan& span) {
    if (registry().Form2().Check4->value() != 1) return;
    // However many whole hours were missed, the chime sounds once, for the last of them.
    const std::optional<QTime> hour = span.lastWholeHour();
    if (!hour) return;
    for (int n = chimeBeeps(*hour); n > 0; --n) bell_.beep();
}

bool GaugeWindow::alarmDue(const AlarmEditor& editor, const TickSpan& span) {
    if (editor.Check1->value() != 1) return false;
    const std::optional<QTime> alarm = editor.MaskedEdit1->timeOfDay();
    return alarm && span.holds(*alarm);
}

void GaugeWindow::alarmTests(TickRest rest) {
    while (rest.nextAlarm <= 4) {
        const int n = rest.nextAlarm++;
        if (boxOpen_[n - 1]) continue;
        AlarmEditor& editor = registry().alarmEditor(n);
        if (!alarmDue(editor, rest.span)) continue;
        if (registry().Form2().Check4->value() == 1) bell_.beep();
        // The box tells the time it is shown at: later than the alarm's when it was missed, or
        // when an earlier box stayed open.
        const QString text = QStringLiteral("It is ") + timefmt::hhMmAmPm(clock_.now().time()) +
                             QStringLiteral(".  ") + editor.Text1->text();
        boxOpen_[n - 1] = true;
        // The tick ends here; later ticks run while the box is open, and its answer carries
        // this one on. Gone with the window, the rest is dropped.
        dialogs_.openMsgBox(text, MsgStyle::Information, QStringLiteral("Alarm %1").arg(n), *this,
                            [this, n, rest](int) {
                                boxOpen_[n - 1] = false;
                                alarmTests(rest);
                            });
        return;
    }
    drawGauges(rest);
}

void GaugeWindow::openControlPanel() {
    registry().showCentred(registry().window(WindowId::Form2));
}

void GaugeWindow::restartCommand() {
    if (dialogs_.MsgBox(QStringLiteral("Are you sure you want to restart Windows?"),
                        MsgStyle::YesNoStopDefaultNo,
                        QStringLiteral("Restart Windows?")) == MsgResult::Yes)
        session_.ExitWindows(ExitCode::RestartWindows, 0);
}

void GaugeWindow::exitCommand() {
    if (dialogs_.MsgBox(QStringLiteral("Are you sure you want to exit Windows?"),
                        MsgStyle::YesNoStopDefaultNo,
                        QStringLiteral("Exit Windows?")) == MsgResult::Yes)
        session_.ExitWindows(ExitCode::EndWindows, 0);
}
