#include "gauge/TickSpan.h"

#include <algorithm>

namespace {

constexpr qint64 kDaySecs = qint64{24} * 60 * 60;
constexpr qint64 kHourSecs = qint64{60} * 60;

// Seconds on a count that runs with the clock's own date and time of day, so a wall clock put
// forward or back (by hand, or for summer time) moves it the same way.
qint64 localSecs(const QDateTime& t) {
    return t.date().toJulianDay() * kDaySecs + t.time().msecsSinceStartOfDay() / 1000;
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

TickSpan TickSpan::between(const std::optional<QDateTime>& previous, const QDateTime& now) {
    const qint64 upTo = localSecs(now);
    if (!previous) return {upTo - 1, upTo};
    const qint64 last = localSecs(*previous);
    // A second ticked twice is answered for once; after a step back, only the tick's own.
    if (last == upTo) return {upTo, upTo};
    if (last > upTo) return {upTo - 1, upTo};
    return {std::max(last, upTo - kHorizonSecs), upTo};
}

bool TickSpan::holds(const QTime& t) const {
    if (!t.isValid()) return false;
    const qint64 second = t.msecsSinceStartOfDay() / 1000;
    // Its latest occurrence up to this tick; the span is shorter than a day.
    const qint64 latest = floorDiv(upTo_ - second, kDaySecs) * kDaySecs + second;
    return latest > after_;
}

std::optional<QTime> TickSpan::lastWholeHour() const {
    const qint64 hour = floorDiv(upTo_, kHourSecs) * kHourSecs;
    if (hour <= after_) return std::nullopt;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>((hour % kDaySecs) * 1000));
}
