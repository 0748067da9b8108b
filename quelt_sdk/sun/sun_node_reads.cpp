// The sun functions' node forms: the date and time of a "dateTime" node and
// the place of a "location" node, read through look-ups that add nothing to
// either node.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/sun/sun_internal.h"
#include "quelt_sdk/sun/sun_time.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace sun {

namespace {

// An input the node lacks is an empty handle, which reads as 0 or "".
Input lookUp(Node const& node, char const* name)
{
    return node.findInput(String(name));
}

constexpr bool kEvaluate = true;

} // namespace

CivilTime readCivilTime(Node const& dateTime)
{
    CivilTime time;
    time.hour = lookUp(dateTime, "hour").asUInt(kEvaluate, nullptr);
    time.minute = lookUp(dateTime, "minute").asUInt(kEvaluate, nullptr);
    time.second = lookUp(dateTime, "second").asUInt(kEvaluate, nullptr);
    time.year = lookUp(dateTime, "year").asInt(kEvaluate, nullptr);
    time.month = parseMonth(lookUp(dateTime, "month").asString(kEvaluate, nullptr));
    time.day = lookUp(dateTime, "day").asUInt(kEvaluate, nullptr);
    time.useDst = lookUp(dateTime, "useDst").asBool(kEvaluate, nullptr);
    return time;
}

Place readPlace(Node const& location)
{
    Place place;
    place.latitude = lookUp(location, "latitude").asReal(kEvaluate, nullptr);
    place.longitude = lookUp(location, "longitude").asReal(kEvaluate, nullptr);
    // What the location node's last Prep computed.
    place.utcOffset = location.findOutput(String("outUtcOffset")).asReal(nullptr);
    return place;
}

namespace {

// The local time as universal time in the routine's record. The hours stay
// real until the whole hour is taken: the fraction of an offset such as
// +5:45 moves into the minutes and seconds.
st::Time universalTime(CivilTime const& local, double utcOffset)
{
    constexpr double kMinutesPerHour = 60.0;
    constexpr double kSecondsPerMinute = 60.0;
    double const hours = static_cast<double>(local.hour) - (utcOffset + (local.useDst ? 1.0 : 0.0));
    double const wholeHours = std::floor(hours);
    double const minutes = (hours - wholeHours) * kMinutesPerHour;
    double const wholeMinutes = std::floor(minutes);
    st::Time time{};
    time.year = static_cast<std::int32_t>(local.year);
    time.month = static_cast<std::int32_t>(local.month);
    time.day = static_cast<std::int32_t>(local.day);
    time.hour = static_cast<std::int32_t>(wholeHours);
    time.minute = static_cast<std::int32_t>(local.minute) + static_cast<std::int32_t>(wholeMinutes);
    time.second = static_cast<double>(local.second) + (minutes - wholeMinutes) * kSecondsPerMinute;
    return time;
}

} // namespace

} // namespace sun

math::Vec2d computeSunAngles(Node dateTime, Node location)
{
    sun::CivilTime const local = sun::readCivilTime(dateTime);
    sun::Place const place = sun::readPlace(location);
    return sun::anglesAt(sun::universalTime(local, place.utcOffset), place.latitude, place.longitude);
}

math::Mat3d computeSunDirection(Node dateTime, Node location)
{
    return sphericalToCartesian(computeSunAngles(dateTime, location));
}

} // namespace tq::quelt_sdk
