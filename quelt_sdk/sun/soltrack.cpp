// The Sun's apparent position for an observer, by the low-precision solar
// theory: the Julian day of the moment, the Sun's mean anomaly and equation
// of the centre, its apparent ecliptic longitude (aberration and the main
// nutation term), equatorial coordinates by the true obliquity, the local
// hour angle from the apparent sidereal time, then the horizontal position
// with the Sun's parallax and the atmosphere's refraction.
//
// Universal time stands in for dynamical time: the Sun's longitude moves
// about 0.04 degrees a day, so the minute or so between them shifts it by
// well under a thousandth of a degree.

#include "quelt_sdk/sun/soltrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::quelt_sdk::st {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcminute = kDegree / 60.0;
constexpr double kArcsecond = kDegree / 3600.0;

constexpr double kJ2000 = 2451545.0;           // 2000 January 1, 12 h
constexpr double kDaysPerCentury = 36525.0;

// ---- Calendar -------------------------------------------------------------------------------------

// The Julian day number at 0 h of the Gregorian date, less one half; January
// and February count as months 13 and 14 of the year before, which is how
// the record may carry them already.
double julianDayAtMidnight(long long year, long long month, long long day)
{
    constexpr int kMonthsPerYear = 12;
    if (month <= 2) {
        year -= 1;
        month += kMonthsPerYear;
    }
    // The Gregorian correction: the century leap days the Julian calendar
    // keeps and the Gregorian drops.
    double const century = std::floor(static_cast<double>(year) / 100.0);
    double const gregorian = 2.0 - century + std::floor(century / 4.0);
    return std::floor(365.25 * static_cast<double>(year + 4716)) + std::floor(30.6001 * static_cast<double>(month + 1)) +
           static_cast<double>(day) + gregorian - 1524.5;
}

// ---- The Sun in ecliptic and equatorial coordinates -------------------------------------------

struct SunCoordinates {
    double meanAnomaly;       // radians
    double apparentLongitude; // radians
    double distance;          // astronomical units
    double obliquity;         // true, radians
    double nutationLongitude; // radians
};

// Degrees reduced to [0, 360) before they turn into radians, so that large
// polynomial values keep their precision through the trigonometry.
double reducedRadians(double degrees)
{
    double const reduced = std::fmod(degrees, 360.0);
    return (reduced < 0.0 ? reduced + 360.0 : reduced) * kDegree;
}

SunCoordinates sunCoordinates(double centuries, bool computeDistance)
{
    double const t = centuries;
    double const t2 = t * t;
    // Geometric mean longitude and mean anomaly of the Sun, the eccentricity
    // of the Earth's orbit.
    double const meanLongitude = 280.46646 + 36000.76983 * t + 0.0003032 * t2;
    double const meanAnomaly = reducedRadians(357.52911 + 35999.05029 * t - 0.0001537 * t2);
    double const eccentricity = 0.016708634 - 0.000042037 * t - 0.0000001267 * t2;
    // The equation of the centre: from the mean to the true anomaly.
    double const centre = ((1.914602 - 0.004817 * t - 0.000014 * t2) * std::sin(meanAnomaly) +
                           (0.019993 - 0.000101 * t) * std::sin(2.0 * meanAnomaly) +
                           0.000289 * std::sin(3.0 * meanAnomaly)) *
                          kDegree;
    double const trueLongitude = reducedRadians(meanLongitude) + centre;
    double const trueAnomaly = meanAnomaly + centre;

    // The longitude of the Moon's ascending node drives the main terms of
    // nutation; aberration moves the Sun back by 20.5 arcseconds.
    double const node = reducedRadians(125.04452 - 1934.136261 * t);
    double const nutationLongitude =
        (-17.20 * std::sin(node) - 1.32 * std::sin(2.0 * reducedRadians(meanLongitude))) * kArcsecond;
    constexpr double kAberration = 20.4898 * kArcsecond;

    SunCoordinates sun{};
    sun.meanAnomaly = meanAnomaly;
    sun.distance = computeDistance
                       ? 1.000001018 * (1.0 - eccentricity * eccentricity) / (1.0 + eccentricity * std::cos(trueAnomaly))
                       : 1.0;
    // The aberration is inversely proportional to the distance.
    sun.apparentLongitude = trueLongitude + nutationLongitude - kAberration / sun.distance;
    sun.nutationLongitude = nutationLongitude;
    // Mean obliquity, then the nutation in obliquity.
    double const meanObliquity =
        (23.0 + 26.0 / 60.0 + 21.448 / 3600.0) * kDegree +
        (-46.8150 * t - 0.00059 * t2 + 0.001813 * t2 * t) * kArcsecond;
    sun.obliquity = meanObliquity + 9.20 * std::cos(node) * kArcsecond;
    return sun;
}

// ---- Horizontal coordinates ----------------------------------------------------------------------

// Into (-pi, pi].
double wrapAngle(double angle)
{
    double wrapped = std::remainder(angle, 2.0 * kPi);
    return wrapped <= -kPi ? wrapped + 2.0 * kPi : wrapped;
}

// Refraction for a true altitude (radians) at the given air, as the change
// of altitude it makes. The standard formula holds for 101 kPa and 283 K and
// scales with the air's density. It diverges just below the horizon, where
// the Sun is not seen anyway, so the altitude it is given stops at one
// degree below: the correction stays bounded and continuous.
double refractionAt(double trueAltitude, double pressureKPa, double temperatureK)
{
    constexpr double kLowestAltitudeDegrees = -1.0;
    constexpr double kStandardPressure = 101.0;
    constexpr double kStandardTemperature = 283.0;
    double const h = std::max(trueAltitude / kDegree, kLowestAltitudeDegrees);
    double const arcminutes = 1.02 / std::tan((h + 10.3 / (h + 5.11)) * kDegree);
    double const density = (pressureKPa / kStandardPressure) * (kStandardTemperature / temperatureK);
    return arcminutes * density * kArcminute;
}

} // namespace

void SolTrack(Time time, Location location, Position* position, int useDegrees, int useNorthEqualsZero,
              int computeRefrEquatorial, int computeDistance)
{
    if (!position)
        return;
    if (useDegrees) {
        location.longitude *= kDegree;
        location.latitude *= kDegree;
    }
    location.sinLatitude = std::sin(location.latitude);
    location.cosLatitude = std::cos(location.latitude);
    Position& p = *position;

    // The day's count and its fraction apart: a Julian date near 2.45e6 in
    // one double would keep the time of day only to some 40 microseconds.
    constexpr double kHoursPerDay = 24.0;
    double const midnight = julianDayAtMidnight(time.year, time.month, time.day);
    double const dayFraction =
        (static_cast<double>(time.hour) + static_cast<double>(time.minute) / 60.0 + time.second / 3600.0) / kHoursPerDay;
    p.julianDay = midnight + dayFraction;
    p.daysSinceJ2000 = (midnight - kJ2000) + dayFraction;
    p.centuriesSinceJ2000 = p.daysSinceJ2000 / kDaysPerCentury;
    double const t = p.centuriesSinceJ2000;

    SunCoordinates const sun = sunCoordinates(t, computeDistance != 0);
    p.meanAnomaly = sun.meanAnomaly;
    p.eclipticLongitude = wrapAngle(sun.apparentLongitude);
    p.distance = sun.distance;
    p.obliquity = sun.obliquity;
    p.nutationLongitude = sun.nutationLongitude;
    double const sinLongitude = std::sin(sun.apparentLongitude);
    p.rightAscension = std::atan2(std::cos(sun.obliquity) * sinLongitude, std::cos(sun.apparentLongitude));
    p.declination = std::asin(std::sin(sun.obliquity) * sinLongitude);

    // Mean sidereal time at Greenwich, then the equation of the equinoxes.
    double const meanSidereal = reducedRadians(280.46061837 + 360.98564736629 * p.daysSinceJ2000 +
                                               0.000387933 * t * t - t * t * t / 38710000.0);
    p.siderealTime = wrapAngle(meanSidereal + sun.nutationLongitude * std::cos(sun.obliquity));
    p.hourAngle = wrapAngle(p.siderealTime + location.longitude - p.rightAscension);

    double const sinDec = std::sin(p.declination);
    double const cosDec = std::cos(p.declination);
    double const cosHour = std::cos(p.hourAngle);
    double const geocentric =
        std::asin(std::clamp(location.sinLatitude * sinDec + location.cosLatitude * cosDec * cosHour, -1.0, 1.0));
    // From the south, west positive.
    double const azimuth = std::atan2(cosDec * std::sin(p.hourAngle),
                                      cosHour * cosDec * location.sinLatitude - sinDec * location.cosLatitude);

    // Seen from the Earth's surface rather than its centre the Sun stands
    // lower by its horizontal parallax (8.794 arcseconds at one unit) times
    // the cosine of its altitude; the azimuth barely moves.
    constexpr double kSolarParallax = 8.794148 * kArcsecond;
    p.altitude = geocentric - kSolarParallax / p.distance * std::cos(geocentric);
    p.refraction = refractionAt(p.altitude, location.pressure, location.temperature);
    p.altitudeRefract = p.altitude + p.refraction;
    p.azimuthRefract = wrapAngle(useNorthEqualsZero ? azimuth + kPi : azimuth);

    if (computeRefrEquatorial) {
        // The refracted direction back in hour angle and declination, with
        // the azimuth counted from the south.
        double const sinAlt = std::sin(p.altitudeRefract);
        double const cosAlt = std::cos(p.altitudeRefract);
        double const cosAz = std::cos(azimuth);
        p.declinationRefract = std::asin(
            std::clamp(location.sinLatitude * sinAlt - location.cosLatitude * cosAlt * cosAz, -1.0, 1.0));
        p.hourAngleRefract = std::atan2(std::sin(azimuth) * cosAlt,
                                        cosAz * cosAlt * location.sinLatitude + sinAlt * location.cosLatitude);
    }

    if (useDegrees) {
        for (double* angle : {&p.meanAnomaly, &p.eclipticLongitude, &p.obliquity, &p.nutationLongitude,
                              &p.rightAscension, &p.declination, &p.siderealTime, &p.hourAngle, &p.altitude,
                              &p.hourAngleRefract, &p.declinationRefract, &p.altitudeRefract, &p.azimuthRefract,
                              &p.refraction})
            *angle /= kDegree;
    }
}

} // namespace tq::quelt_sdk::st
