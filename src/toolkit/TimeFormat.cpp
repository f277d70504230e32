/*
 * Writes times and dates in fixed patterns through one shared C locale, and reads time texts back
 * with a pattern match followed by range checks.
 */
#include "toolkit/TimeFormat.h"

#include <QLocale>
#include <QRegularExpression>

namespace timefmt {

namespace {
const QLocale& english() {
    static const QLocale c = QLocale::c();
    return c;
}
}  // namespace

QString hMmAmPm(const QTime& t) {
    return english().toString(t, QStringLiteral("h:mm AP"));
}

QString hhMmAmPm(const QTime& t) {
    return english().toString(t, QStringLiteral("hh:mm AP"));
}

QString hhMmSs(const QTime& t) {
    return english().toString(t, QStringLiteral("HH:mm:ss"));
}

QString mmmDYyyy(const QDate& d) {
    return english().toString(d, QStringLiteral("MMM d, yyyy"));
}

std::optional<QTime> parseTimeOfDay(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString ampm = m.captured(4).toUpper();
    if (!ampm.isEmpty()) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // The remainder turns 12 into 0 before the afternoon is added: 12:30 AM gives hour 0,
        // 12:30 PM gives 12 and 7:30 PM gives 19.
        hour = (hour % 12) + (ampm == u"PM" ? 12 : 0);
    }
    // The pattern limits only the number of digits, so 24:00 and 10:75 get this far and are
    // refused here.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return QTime(hour, minute, second);
}

}  // namespace timefmt
