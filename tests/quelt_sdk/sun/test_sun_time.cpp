// The calendar functions, the library's own sun-position routine and the sun
// frame of a pair of angles.

#include "quelt_sdk/sun/soltrack.h"
#include "quelt_sdk/sun/sun_internal.h"
#include "quelt_sdk/sun/sun_time.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace tq::quelt_sdk;
using tq::String;
using tq::math::Mat3d;
using tq::math::Vec2d;

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

TEST(SunCalendar, MonthsTimesDaysAndJulianDates)
{
    struct MonthCase {
        char const* name;
        long long month;
    };
    for (MonthCase const& c : {MonthCase{"  MARCH ", 3}, MonthCase{"\tdecember\r\n", 12}, MonthCase{"", 1},
                               MonthCase{"jan", 1}, MonthCase{"january", 1}, MonthCase{"Marchy", 1}})
        EXPECT_EQ(parseMonth(String(c.name)), c.month) << '"' << c.name << '"';

    EXPECT_EQ(computeTimeOfDay(16, 30, 0, 2, true), 13.5);
    EXPECT_EQ(computeTimeOfDay(0, 0, 0, 2, false), -2.0); // not wrapped
    EXPECT_EQ(computeTimeOfDay(6, 0, 36, 5.5, false), 0.51);

    struct DayCase {
        long long year, month, day, dayOfYear;
    };
    for (DayCase const& c : {DayCase{2023, 3, 1, 60}, DayCase{2024, 3, 1, 61}, DayCase{2024, 12, 31, 365},
                             DayCase{1900, 3, 1, 61}, DayCase{2023, 1, 1, 1}, DayCase{2023, 12, 31, 365}})
        EXPECT_EQ(computeDayOfYear(c.year, c.month, c.day), c.dayOfYear) << c.year << '-' << c.month << '-' << c.day;

    EXPECT_EQ(computeJulianDay(2000, 1, 1), 2451544ULL);
    EXPECT_EQ(computeJulianDay(-4713, 11, 25), 0ULL); // day number 1: its midnight begins day 0
    EXPECT_EQ(computeJulianDay(-4713, 11, 24), 0ULL); // day number 0: before the period
    EXPECT_EQ(computeJulianDay(-5000, 1, 1), 0ULL);
    // 64-bit arithmetic: a million years on, 365.2425 days each.
    EXPECT_EQ(computeJulianDay(1002000, 1, 1), 2451544ULL + 365242500ULL);

    EXPECT_EQ(computeJulianDate(2000, 1, 1, 12, 0, 0, 0.0, false), 2451545.0);
    EXPECT_EQ(computeJulianDate(2000, 1, 1, 12, 0, 0, 5.5, false), 2451545.0 - 0.5 + 6.5 / 24);
    EXPECT_EQ(computeJulianDate(2000, 1, 1, 12, 0, 0, 1.0, true), 2451545.0 - 0.5 + 10.0 / 24);
    EXPECT_EQ(computeJulianDate(2000, 1, 1, 12, 0, 0, 5.75, false), 2451545.0 - 0.5 + 6.25 / 24);
    EXPECT_DOUBLE_EQ(computeJulianDate(2000, 1, 1, 12, 30, 36, 0.0, false), 2451545.0 + 0.5 / 24 + 36.0 / 86400);
}

TEST(SunCalendar, JulianDatesSplitIntoTheRoutinesUniversalTime)
{
    struct Case {
        double julianDate;
        int year, month, day, hour, minute;
        double second;
    };
    for (Case const& c : {Case{2451545.25, 1999, 13, 1, 18, 0, 0.0}, Case{2451545.0 + 0.1 / 86400, 1999, 13, 1, 12, 0, 0.1},
                          Case{2451604.5, 2000, 3, 1, 0, 0, 0.0}, Case{2451603.5, 1999, 14, 29, 0, 0, 0.0},
                          // 13:02 falls a hair short in binary: the second
                          // rounds up to 60, which the routine reads as the
                          // next minute.
                          Case{2460000.0 + 1.0 / 24 + 2.0 / 1440, 2022, 14, 24, 13, 1, 60.0}}) {
        st::Time const t = sun::timeOfJulianDate(c.julianDate);
        EXPECT_EQ(t.year, c.year) << c.julianDate;
        EXPECT_EQ(t.month, c.month) << c.julianDate;
        EXPECT_EQ(t.day, c.day) << c.julianDate;
        EXPECT_EQ(t.hour, c.hour) << c.julianDate;
        EXPECT_EQ(t.minute, c.minute) << c.julianDate;
        EXPECT_EQ(t.second, c.second) << c.julianDate;
        EXPECT_EQ(t.padding, 0);
    }
}

// Meeus' worked example (1992 October 13, 0 h TD): apparent right ascension
// 198.38083 degrees, declination -7.78507 degrees, distance 0.99766 AU.
TEST(SunRoutine, FollowsTheSolarTheoryInEitherUnit)
{
    st::Time const time{1992, 10, 13, 0, 0, 0, 0.0};
    st::Location const degrees{-100.0, 40.0, 0.0, 0.0, 101.0, 283.0};
    st::Position p{};
    st::SolTrack(time, degrees, &p, 1, 0, 1, 1);
    EXPECT_EQ(p.julianDay, 2448908.5);
    EXPECT_NEAR(p.rightAscension, 198.38083 - 360.0, 0.002);
    EXPECT_NEAR(p.declination, -7.78507, 0.002);
    EXPECT_NEAR(p.distance, 0.99766, 0.0001);

    // The same in radians, and the azimuth from the north is a half turn on.
    st::Location radians = degrees;
    radians.longitude *= kDegree;
    radians.latitude *= kDegree;
    st::Position q{};
    st::SolTrack(time, radians, &q, 0, 1, 1, 1);
    EXPECT_NEAR(q.altitudeRefract, p.altitudeRefract * kDegree, 1e-12);
    EXPECT_NEAR(std::remainder(q.azimuthRefract - (p.azimuthRefract * kDegree + kPi), 2 * kPi), 0.0, 1e-12);

    // The refracted position in equatorial terms names the same direction
    // as the refracted altitude and azimuth.
    EXPECT_GT(p.refraction, 0.0);
    EXPECT_NEAR(p.altitudeRefract, p.altitude + p.refraction, 1e-12);
    double const lat = 40.0 * kDegree, dec = p.declinationRefract * kDegree, ha = p.hourAngleRefract * kDegree;
    double const sinAltitude = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(ha);
    EXPECT_NEAR(std::asin(sinAltitude) / kDegree, p.altitudeRefract, 1e-9);

    // No distance asked: one unit. No refracted equatorial position asked:
    // those elements stay as the caller left them.
    st::Position r{};
    st::SolTrack(time, degrees, &r, 1, 0, 0, 0);
    EXPECT_EQ(r.distance, 1.0);
    EXPECT_EQ(r.hourAngleRefract, 0.0);
    EXPECT_EQ(r.declinationRefract, 0.0);
    st::SolTrack(time, degrees, nullptr, 1, 0, 1, 1); // nothing to fill
}

// Refraction stays bounded and continuous below the horizon, where the
// formula would diverge: there it keeps its value at one degree below.
TEST(SunRoutine, RefractionIsBoundedBelowTheHorizon)
{
    double const atOneBelow = 1.02 / std::tan((-1.0 + 10.3 / (-1.0 + 5.11)) * kDegree) / 60.0;
    st::Location const place{0.0, 0.0, 0.0, 0.0, 101.0, 283.0};
    int below = 0;
    for (int hour = 0; hour < 24; ++hour) {
        st::Position p{};
        st::SolTrack(st::Time{2000, 3, 20, hour, 0, 0, 0.0}, place, &p, 1, 0, 1, 1);
        if (p.altitude < -1.0) {
            EXPECT_NEAR(p.refraction, atOneBelow, 1e-12) << hour;
            ++below;
        } else {
            EXPECT_LT(p.refraction, atOneBelow + 1e-12) << hour;
            EXPECT_GE(p.refraction, 0.0) << hour;
        }
    }
    EXPECT_GT(below, 6);
}

TEST(SunFrame, TheQuaternionPathIsTheClosedForm)
{
    auto expectRows = [](Mat3d const& m, Mat3d const& expected, double tolerance) {
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m.m[i], expected.m[i], tolerance) << "element " << i;
    };
    expectRows(sphericalToCartesian(Vec2d{0.0, 0.0}), Mat3d{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, 1e-15);
    Mat3d const zenith = sphericalToCartesian(Vec2d{kPi / 2, 0.7});
    EXPECT_NEAR(zenith.m[6], 0.0, 1e-15);
    EXPECT_NEAR(zenith.m[7], 0.0, 1e-15);
    EXPECT_NEAR(zenith.m[8], -1.0, 1e-15);

    for (double h : {-0.3, 0.0, 0.2, 0.9, 1.5}) {
        for (double a : {-3.0, -1.2, 0.0, 0.4, 2.0, kPi}) {
            double const sh = std::sin(h), ch = std::cos(h), sa = std::sin(a), ca = std::cos(a);
            Mat3d const closed{{ca, -sa, 0, -sh * sa, -sh * ca, -ch, ch * sa, ch * ca, -sh}};
            expectRows(sphericalToCartesian(Vec2d{h, a}), closed, 1e-12);
        }
    }
}

// In a process without a user library the library's own routine serves,
// chosen silently once; the direction is the frame of the angles.
TEST(SunAngles, TheOwnRoutineServesWithoutAWord)
{
    tq_test::LogCapture log;
    Vec2d const angles = computeSunAngles(2451545.0, 41.3870165, 2.170094);
    EXPECT_TRUE(loadSolTrack());
    EXPECT_TRUE(log.empty()) << log.all();

    st::Position p{};
    st::SolTrack(sun::timeOfJulianDate(2451545.0), st::Location{2.170094 * kDegree, 41.3870165 * kDegree, 0, 0, 101, 283},
                 &p, 0, 0, 1, 1);
    EXPECT_EQ(angles[0], p.altitudeRefract);
    EXPECT_EQ(angles[1], p.azimuthRefract);
    // Barcelona at noon UT on the first of January, minutes after its solar
    // noon: the Sun low in the south, just past the meridian.
    EXPECT_NEAR(angles[0] / kDegree, 25.5, 1.0);
    EXPECT_NEAR(angles[1] / kDegree, 1.4, 0.5);
    EXPECT_EQ(computeSunDirection(2451545.0, 41.3870165, 2.170094), sphericalToCartesian(angles));

    // Empty nodes read as zero: year 0, January, day 0, 0 h, at (0, 0).
    st::Position zero{};
    st::SolTrack(st::Time{0, 1, 0, 0, 0, 0, 0.0}, st::Location{0, 0, 0, 0, 101, 283}, &zero, 0, 0, 1, 1);
    Vec2d const empty = computeSunAngles(Node(), Node());
    EXPECT_EQ(empty[0], zero.altitudeRefract);
    EXPECT_EQ(empty[1], zero.azimuthRefract);
    EXPECT_EQ(computeSunDirection(Node(), Node()), sphericalToCartesian(empty));
    EXPECT_TRUE(log.empty()) << log.all();
}

} // namespace
