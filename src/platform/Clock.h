#pragma once

#include <QDateTime>

// The local time of day and date.
class Clock {
public:
    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The local date and time, read afresh at each call.
    virtual QDateTime now() = 0;
};
