// Calendar arithmetic on civil dates. Every step runs in 64-bit integers, so
// years far beyond the node inputs' million stay exact.

#include "quelt_sdk/sun/sun_time.h"

#include "core/text/tq_stringvector.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

constexpr double kMinutesPerHour = 60.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kHoursPerDay = 24.0;
constexpr double kMinutesPerDay = kHoursPerDay * kMinutesPerHour;
constexpr double kSecondsPerDay = kMinutesPerDay * kSecondsPerMinute;

double daylightSaving(bool useDst)
{
    return useDst ? 1.0 : 0.0;
}

// The Julian day number of a Gregorian date (the day that begins at noon of
// that date), by the integer algorithm of Fliegel and Van Flandern.
long long julianDayNumber(long long year, long long month, long long day)
{
    long long const a = (month - 14) / 12; // -1 for January and February
    return (1461 * (year + 4800 + a)) / 4 + (367 * (month - 2 - 12 * a)) / 12 -
           (3 * ((year + 4900 + a) / 100)) / 4 + day - 32075;
}

} // namespace

long long parseMonth(String month)
{
    static StringVector const months{String("january"), String("february"), String("march"),
                                     String("april"),   String("may"),      String("june"),
                                     String("july"),    String("august"),   String("september"),
                                     String("october"), String("november"), String("december")};
    std::uint64_t const found = months.find(month.trim(true, true), true);
    return found == StringVector::npos ? 1 : static_cast<long long>(found) + 1;
}

double computeTimeOfDay(double hours, double minutes, double seconds, double utcOffset, bool useDst)
{
    return hours - (daylightSaving(useDst) + utcOffset) + (seconds / kSecondsPerMinute + minutes) / kMinutesPerHour;
}

long long computeDayOfYear(long long year, long long month, long long day)
{
    constexpr long long kDaysPerYear = 365;
    long long const afterFebruary = (month + 9) / 12;
    // 1 in a year divisible by four, else 2: the four-year rule alone.
    double const leapFactor = 1.0 + std::floor(static_cast<double>(year - 4 * (year / 4)) / 3.0 + 2.0 / 3.0);
    long long const n = (275 * month) / 9 - afterFebruary * static_cast<long long>(leapFactor) + day - 30;
    return std::clamp(n, 1LL, kDaysPerYear);
}

unsigned long long computeJulianDay(long long year, long long month, long long day)
{
    // 0 h of the civil date lies in the Julian day before the one beginning
    // at its noon; before the start of the period there is none.
    long long const number = julianDayNumber(year, month, day);
    return number >= 1 ? static_cast<unsigned long long>(number - 1) : 0ULL;
}

double computeJulianDate(long long year, long long month, long long day, long long hour, long long minute,
                         double second, double utcOffset, bool useDst)
{
    // Universal hours keep the fraction of an offset such as +5:30.
    double const universalHours = static_cast<double>(hour) - (utcOffset + daylightSaving(useDst));
    return static_cast<double>(julianDayNumber(year, month, day)) - 0.5 + universalHours / kHoursPerDay +
           static_cast<double>(minute) / kMinutesPerDay + second / kSecondsPerDay;
}

} // namespace tq::quelt_sdk
