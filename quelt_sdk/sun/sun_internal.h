#pragma once

// What the sun functions share with the solar context nodes and keep from
// hosts: the choice of sun-position routine, the sun frame of a pair of sun
// angles, and the reading of a "dateTime" and a "location" node.

#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/sun/soltrack.h"

namespace tq::quelt_sdk {

// Chooses the sun-position routine, once per process: a user's "SolTrack"
// function when one is found, else the library's own. Always true, since
// the library's own routine is always there.
bool loadSolTrack();

// The sun frame of (altitude, azimuth): axis 2 (elements 6 to 8) is the
// direction sunlight travels, axis 0 is horizontal.
math::Mat3d sphericalToCartesian(math::Vec2d angles);

namespace sun {

// The universal time of a Julian date as the routine takes it: the month
// 3..14 (January and February as 13 and 14 of the year before), the second
// to the millisecond.
st::Time timeOfJulianDate(double julianDate);

// The sun angles the chosen routine gives for the moment and the place
// (degrees), in radians; (0, 0) when no routine is available.
math::Vec2d anglesAt(st::Time const& time, double latitude, double longitude);

// A local civil date and time as the date inputs hold it.
struct CivilTime {
    long long year = 0;
    long long month = 1; // 1..12
    unsigned long long day = 0;
    unsigned long long hour = 0;
    unsigned long long minute = 0;
    unsigned long long second = 0;
    bool useDst = false;
};

// A place and its UTC offset in hours.
struct Place {
    double latitude = 0.0;
    double longitude = 0.0;
    double utcOffset = 0.0;
};

// The seven date inputs of a node, each evaluated without a context when it
// is connected, in the order hour, minute, second, year, month, day, useDst.
// An input the node lacks reads as 0 (the month as January); the look-ups
// add nothing to the node.
CivilTime readCivilTime(Node const& dateTime);

// "latitude" and "longitude" of a node, evaluated the same way, and its
// output "outUtcOffset" evaluated without a context (0 when it has none).
Place readPlace(Node const& location);

} // namespace sun

} // namespace tq::quelt_sdk
