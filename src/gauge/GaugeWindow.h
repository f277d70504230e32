#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>
#include <optional>
#include <utility>

#include "app/Form.h"

class Button3D;
class FillPanel;
class Label;
class MaskedEdit;
class QPushButton;
class SecondTimer;

// The gauge strip: free GDI and USER resources as coloured fill bars, the time and date row,
// the restart and exit buttons, and the one timer that drives the whole program.
class GaugeWindow final : public Form {
    Q_OBJECT
public:
    explicit GaugeWindow(WindowRegistry& registry);
    ~GaugeWindow() override;

    void onLoad() override;
    void onActivate() override;
    // One second of the program's life: sample, clock, chime, alarms, then draw.
    void onTick();

    // The fill colour for a free percentage: below 25 red, up to 50 yellow, above 50 green.
    static QColor colourFor(int percent);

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
    void refreshClock(const QDateTime& now);
    void hourlyChime(const QDateTime& now);
    void alarmTests(QDateTime now);
    void drawGauge(FillPanel* panel, Label* label, const QString& prefix, int value);
    std::optional<QTime> alarmTime(int n, const MaskedEdit& field);

    // An alarm whose message box is still open is not tested again by a later tick.
    std::array<bool, 4> alarmShowing_{};
    // Each alarm's time as parsed from its field's content: the content changes only when the
    // user edits it, while the tick looks at it every second.
    struct AlarmTime {
        QString content;
        std::optional<QTime> time;
        bool known = false;
    };
    std::array<AlarmTime, 4> alarmTimes_{};
    // The day and minute of the day the clock captions were built for.
    std::optional<std::pair<QDate, int>> clockShown_;
};
