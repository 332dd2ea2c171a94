/*
 * Supplies the two clocks of a recording and converts between QDateTime and day-count values.
 * System returns one shared instance, and because the methods are virtual, another clock can take
 * its place.
 */
#include "recorder/RecordingClock.h"

#include <chrono>
#include <cmath>

namespace {
constexpr qint64 MsPerDay = 86400000;
const QDate DateTimeEpoch(1899, 12, 30);
} // namespace

uint32_t TRecordingClock::Tick() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

double TRecordingClock::Now() const { return ToDateTimeValue(QDateTime::currentDateTime()); }

const TRecordingClock &TRecordingClock::System()
{
    static const TRecordingClock clock;
    return clock;
}

double ToDateTimeValue(const QDateTime &local)
{
    const QDateTime t = local.toLocalTime();
    // Whole days since the epoch plus the elapsed fraction of the day, so noon on 1 January 1900
    // gives 2 + 0.5 = 2.5.
    return double(DateTimeEpoch.daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / MsPerDay;
}

QDateTime FromDateTimeValue(double days)
{
    // Values from files may be anything; keep them in the range QDate handles.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QDateTime();
    // Flooring keeps the fraction non-negative: -0.25 gives day -1 (29 December 1899) plus 18
    // hours.
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * MsPerDay);
    return QDateTime(DateTimeEpoch.addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}
