#pragma once

// Civil dates and times as day counts and Julian dates, and the position of
// the sun in the sky for a Julian date and a place on Earth.
//
// Units: latitude and longitude in degrees, north and east positive; a UTC
// offset in hours, east of Greenwich positive; daylight saving time counts
// as one hour. Sun angles are (apparent altitude, azimuth) in radians: the
// altitude above the horizon with the Sun's parallax and the atmosphere's
// refraction (at 101 kPa and 283 K) applied, the azimuth from the south,
// positive towards the west, in (-pi, pi]. A sun direction is the frame
// whose third axis (elements 6 to 8) is the direction in which sunlight
// travels, with x to the east, y to the north and z up; its first axis is
// horizontal.
//
// The astronomy is done by the library's own sun-position routine unless a
// library "SolTrack" (SolTrack.so, SolTrack.dylib on macOS) on the system's
// library path, or the process itself, exports a C function "SolTrack" of
// the same interface; the choice is made once, at the first sun-angle
// computation of the process. A user routine may be called from several
// threads at once.

#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt_sdk {

// 1 for "january" through 12 for "december", ignoring case and blanks at
// either end; any other name, the empty one and abbreviations included, 1.
TQ_API long long parseMonth(String month);

// The universal time of day, in hours, of a local time; not wrapped into
// 0..24.
TQ_API double computeTimeOfDay(double hours, double minutes, double seconds, double utcOffset, bool useDst);

// 1 to 365. Every fourth year is a leap year (no century rule), and the last
// day of a leap year gives 365.
TQ_API long long computeDayOfYear(long long year, long long month, long long day);

// The whole part of the Julian date at 0 h universal time of a Gregorian
// date; 0 for dates before the start of the Julian period.
TQ_API unsigned long long computeJulianDay(long long year, long long month, long long day);

// The Julian date of a local civil date and time. A UTC offset with a
// fraction of an hour (+5:30, +5:45, ...) keeps it.
TQ_API double computeJulianDate(long long year, long long month, long long day, long long hour, long long minute,
                                double second, double utcOffset, bool useDst);

// The sun angles at a Julian date (universal time) and a place.
TQ_API math::Vec2d computeSunAngles(double julianDate, double latitude, double longitude);
// The sun angles for the date and time of a "dateTime" node (its inputs
// "year", "month", "day", "hour", "minute", "second", "useDst") and the place
// of a "location" node ("latitude", "longitude", and the UTC offset on its
// output "outUtcOffset", as its last Prep computed it). Connected inputs are
// evaluated without a context; an input or output a node lacks reads as 0,
// or as the empty month name, and nothing is added to either node.
TQ_API math::Vec2d computeSunAngles(Node dateTime, Node location);

// The sun direction frames of the same sun angles.
TQ_API math::Mat3d computeSunDirection(double julianDate, double latitude, double longitude);
TQ_API math::Mat3d computeSunDirection(Node dateTime, Node location);

} // namespace tq::quelt_sdk
