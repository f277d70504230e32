#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>
#include <optional>
#include <utility>

#include "app/Form.h"
#include "gauge/TickSpan.h"

class AlarmEditor;
class Bell;
class Button3D;
class Clock;
class Dialogs;
class FillPanel;
class Label;
class QPushButton;
class Readings;
class Screen;
class SecondTimer;
class Session;
class Stacking;

// The gauge strip: free GDI and USER resources as coloured fill bars, the time and date row,
// the restart and exit buttons, and the one timer that drives the whole program.
class GaugeWindow final : public Form {
    Q_OBJECT
public:
    // What the strip uses of the system.
    struct Services {
        Readings& readings;
        Clock& clock;
        Bell& bell;
        Screen& screen;
        Stacking& stacking;
        Session& session;
        Dialogs& dialogs;
    };
    GaugeWindow(WindowRegistry& registry, const Services& services);
    ~GaugeWindow() override;

    void onLoad() override;
    void onActivate() override;
    // Sizes and places the strip by the layout rule: on start, on activation, on screen changes.
    void placeStrip();
    // One second of the program's life: sample, clock, chime, alarms, then draw.
    void onTick();

    // The fill colour for a free percentage: below 25 red, up to 50 yellow, above 50 green.
    static QColor colourFor(int percent);
    // The window's size in twips: two rows with the date and time, else the gauges' row alone.
    static QSize sizeTwips(bool twoRows);
    // Its top-left corner in twips: along the screen's top edge, or flush in its bottom-right
    // corner; the screen is the work area, position included.
    static QPoint positionTwips(const QSize& size, bool onTop, const QRect& screen);
    // Where a window of sizePx pixels starts so that it ends flush at endPx, on a screen that
    // starts at originPx and shows ratio device pixels per pixel: at a fractional ratio the
    // device pixels it covers are rounded, and it must not end past the screen's last one.
    static int flushStart(int originPx, int endPx, int sizePx, qreal ratio);
    // How often the hourly chime beeps at a time of day: at a whole hour, else never.
    static int chimeBeeps(const QTime& time);
    // Whether an editor's alarm fires in a tick: enabled, and its minute starts in the tick's span.
    static bool alarmDue(const AlarmEditor& editor, const TickSpan& span);

    void openControlPanel();
    void restartCommand();
    void exitCommand();

    FillPanel* Panel3D1;
    FillPanel* Panel3D2;
    FillPanel* Panel3D3;
    FillPanel* Panel3D4;
    Label* Label1;
    Label* Label2;
    Label* Label3;
    Label* Label4;
    Button3D* Command3D1;
    Button3D* Command3D2;
    Button3D* Command3D3;
    QPushButton* Command1;
    SecondTimer* Timer1;

private:
    // Maps the shown strip again at pos if the window manager put it elsewhere.
    void unlessHeldBack(const QPoint& pos);
    void refreshClock(const QDateTime& now);
    void hourlyChime(const TickSpan& span);
    // What of a tick comes after its chime: the alarms from nextAlarm on, then the gauges with
    // the values sampled at its start. An alarm's box holds the rest until it is answered.
    struct TickRest {
        TickSpan span;
        int nextAlarm;
        int gdi;
        int user;
    };
    void alarmTests(TickRest rest);
    void drawGauges(const TickRest& rest);
    void drawGauge(FillPanel* panel, Label* label, const QString& prefix, int value);

    Readings& readings_;
    Clock& clock_;
    Bell& bell_;
    Screen& screen_;
    Stacking& stacking_;
    Session& session_;
    Dialogs& dialogs_;
    // Which alarms' boxes are open: a later tick that finds one of them due again (the clock
    // stepped back, or a day passed) shows no second box for it.
    std::array<bool, 4> boxOpen_{};
    // The clock at the last tick, which the next one carries on from.
    std::optional<QDateTime> lastTick_;
    // The day and minute of the day the clock captions were built for.
    std::optional<std::pair<QDate, int>> clockShown_;
    // Where the layout rule last placed the strip.
    QPoint placedAt_;
};
