#pragma once

#include <QDateTime>
#include <QTime>
#include <QtGlobal>
#include <optional>

// The seconds of wall-clock time one tick answers for: those after the previous tick's second,
// up to and including its own. So a second that no tick reached (the program stalled or
// suspended, the clock stepped forward) is still answered for once, by the next tick. Times are
// taken as the clock shows them: after a step back a tick answers for its own second alone, as
// every tick did before anything was missed.
class TickSpan {
public:
    // How far back a late tick looks; what was missed before that is let go.
    static constexpr qint64 kHorizonSecs = qint64{60} * 60;

    // The span of a tick at now, after one at previous (none before the first tick).
    static TickSpan between(const std::optional<QDateTime>& previous, const QDateTime& now);

    // Whether the span holds the second that starts at the time of day t.
    bool holds(const QTime& t) const;
    // The latest whole hour in the span, as a time of day.
    std::optional<QTime> lastWholeHour() const;

private:
    TickSpan(qint64 after, qint64 upTo) : after_(after), upTo_(upTo) {}

    qint64 after_;  // local seconds, the last one answered for before
    qint64 upTo_;   // local seconds, this tick's own
};
