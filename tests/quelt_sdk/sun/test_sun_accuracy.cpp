// The sun angles against an independent astronomy library: 40 moments from
// 1950 to 2050 at places where the Sun stands more than 10 degrees high,
// compared with its apparent position (parallax, and refraction at 101 kPa
// and 283 K). Skipped where the library was not found at configure time.

#include "quelt_sdk/sun/sun_time.h"

#include <gtest/gtest.h>

#if QUELT_HAVE_LIBNOVA
#include <libnova/earth.h>
#include <libnova/parallax.h>
#include <libnova/precession.h>
#include <libnova/refraction.h>
#include <libnova/solar.h>
#include <libnova/transform.h>
#endif

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

#if QUELT_HAVE_LIBNOVA
// Apparent altitude and azimuth (from the south, west positive, in
// (-180, 180]) in degrees.
struct Apparent {
    double altitude;
    double azimuth;
};

Apparent oracle(double julianDate, double latitude, double longitude)
{
    constexpr double kPressureMillibar = 1010.0;
    constexpr double kTemperatureCelsius = 283.0 - 273.15;
    ln_lnlat_posn observer{longitude, latitude};
    // Its solar coordinates are referred to the equinox of J2000; the sun
    // angles to the equinox of the date.
    constexpr double kJ2000 = 2451545.0;
    ln_equ_posn j2000{};
    ln_get_solar_equ_coords(julianDate, &j2000);
    ln_equ_posn equatorial{};
    ln_get_equ_prec2(&j2000, kJ2000, julianDate, &equatorial);
    ln_equ_posn parallax{};
    ln_get_parallax(&equatorial, ln_get_earth_solar_dist(julianDate), &observer, 0.0, julianDate, &parallax);
    equatorial.ra += parallax.ra;
    equatorial.dec += parallax.dec;
    ln_hrz_posn horizontal{};
    ln_get_hrz_from_equ(&equatorial, &observer, julianDate, &horizontal);
    double const altitude =
        horizontal.alt + ln_get_refraction_adj(horizontal.alt, kPressureMillibar, kTemperatureCelsius);
    return Apparent{altitude, std::remainder(horizontal.az, 360.0)};
}
#endif

TEST(SunAccuracy, AgreesWithAnIndependentEphemerisWithinTwoHundredthsOfADegree)
{
#if !QUELT_HAVE_LIBNOVA
    GTEST_SKIP() << "libnova was not found when the build was configured";
#else
    constexpr double kTolerance = 0.02; // degrees
    constexpr double kLowestAltitude = 10.0;
    constexpr double kFirstDay = 2433282.5; // 1950 January 1, 0 h
    constexpr double kCentury = 36525.0;    // to 2050
    constexpr int kCases = 40;
    std::mt19937_64 random(20240917);
    auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };

    int compared = 0;
    while (compared < kCases) {
        double const julianDate = kFirstDay + kCentury * uniform();
        double const latitude = -66.0 + 132.0 * uniform();
        double const longitude = -180.0 + 360.0 * uniform();
        Apparent const expected = oracle(julianDate, latitude, longitude);
        if (expected.altitude <= kLowestAltitude)
            continue;
        tq::math::Vec2d const angles = tq::quelt_sdk::computeSunAngles(julianDate, latitude, longitude);
        double const altitude = angles[0] / kDegree;
        double const azimuth = angles[1] / kDegree;
        EXPECT_NEAR(altitude, expected.altitude, kTolerance) << julianDate << " at " << latitude << ", " << longitude;
        EXPECT_NEAR(std::remainder(azimuth - expected.azimuth, 360.0), 0.0, kTolerance)
            << julianDate << " at " << latitude << ", " << longitude << ": " << azimuth << " against "
            << expected.azimuth << ", altitude " << expected.altitude;
        ++compared;
    }
#endif
}

} // namespace
