#pragma once

#include <cstdint>

#include <QDateTime>

// The two clocks a screen recording stores: the millisecond tick counter (32 bits, wraps after
// 49.7 days like the tick counter of the old platform) and local date-time values as days since
// 30 December 1899 with the time of day as fraction.
class TRecordingClock {
public:
    virtual ~TRecordingClock() = default;
    virtual uint32_t Tick() const;
    virtual double Now() const;
    static const TRecordingClock &System();
};

double ToDateTimeValue(const QDateTime &local);
QDateTime FromDateTimeValue(double days);
