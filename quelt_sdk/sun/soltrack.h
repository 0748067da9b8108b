#pragma once

// The sun-position routine behind the sun angles, and the three records it
// exchanges with its caller. A user may replace the routine by a C function
// named "SolTrack" in a library of its own, built apart from this one, so
// the records' layouts are a binary interface fixed field by field below:
// never reorder, resize or retype a field.

#include <cstddef>
#include <cstdint>

namespace tq::quelt_sdk::st {

// A moment in universal time. The month may be 13 or 14, read as January
// and February of the following year; an hour, minute or second outside its
// usual range counts that far from the start of the given day.
struct Time {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t padding; // written as zero
    double second;
};

// A place on Earth and the air above it. The routine works on its own copy,
// filling the sine and cosine of the latitude there.
struct Location {
    double longitude;   // east positive
    double latitude;    // north positive
    double sinLatitude; // the caller passes 0
    double cosLatitude; // the caller passes 0
    double pressure;    // kilopascals
    double temperature; // kelvin
};

// What the routine works out, each step of the method in order. Angles are
// in radians, or in degrees when the caller asks for degrees; the callers of
// this library read only the apparent altitude and azimuth, the 15th and
// 16th of the eighteen.
struct Position {
    double julianDay;           // of the moment, universal time
    double daysSinceJ2000;      // from 2000 January 1, 12 h
    double centuriesSinceJ2000; // Julian centuries of 36525 days
    double meanAnomaly;
    double eclipticLongitude;   // apparent: aberration and nutation included
    double distance;            // Earth to Sun, astronomical units
    double obliquity;           // true obliquity of the ecliptic
    double nutationLongitude;
    double rightAscension;
    double declination;
    double siderealTime;        // apparent, at Greenwich
    double hourAngle;           // local, west positive
    double altitude;            // topocentric (parallax applied), before refraction
    double refraction;          // what refraction adds to the altitude
    double altitudeRefract;     // apparent: parallax and refraction applied
    double azimuthRefract;      // in (-pi, pi]
    double hourAngleRefract;    // the refracted position back in equatorial terms
    double declinationRefract;
};

static_assert(sizeof(Time) == 32 && offsetof(Time, second) == 24);
static_assert(sizeof(Location) == 48 && offsetof(Location, pressure) == 32 && offsetof(Location, temperature) == 40);
static_assert(sizeof(Position) == 18 * sizeof(double));
static_assert(offsetof(Position, altitudeRefract) == 112 && offsetof(Position, azimuthRefract) == 120);

// The calling convention a user's replacement has too.
using SolTrackFunction = void (*)(Time, Location, Position*, int, int, int, int);

// Fills `*position` for the moment and the place (nothing when it is null).
// The flags: useDegrees 1 takes the location's angles and gives the results
// in degrees, 0 in radians; useNorthEqualsZero 1 counts the azimuth from the
// north, east positive, 0 from the south, west positive; computeRefrEquatorial
// 1 also gives the hour angle and declination of the refracted position;
// computeDistance 1 takes the Earth-Sun distance of the date, 0 one
// astronomical unit. Low-precision solar theory: about 0.01 degrees in the
// Sun's longitude for the centuries around 2000.
void SolTrack(Time time, Location location, Position* position, int useDegrees, int useNorthEqualsZero,
              int computeRefrEquatorial, int computeDistance);

} // namespace tq::quelt_sdk::st
