#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The date and time patterns the windows show, always in English whatever the locale.
namespace timefmt {

QString hMmAmPm(const QTime& t);   // "h:mm AM/PM": 7:05 PM
QString hhMmAmPm(const QTime& t);  // "hh:mm AM/PM": 07:05 PM
QString hhMmSs(const QTime& t);    // "hh:mm:ss": 19:05:09
QString mmmDYyyy(const QDate& d);  // "mmm d, yyyy": Jan 5, 1996

// A time text such as "07:30 PM" or "19:30" as a time of day; nothing when it is not one.
std::optional<QTime> parseTimeOfDay(const QString& text);

}  // namespace timefmt
