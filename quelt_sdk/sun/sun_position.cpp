// The sun angles of a moment and a place, through the routine chosen once
// per process, and the sun frame of a pair of angles.

#include "quelt_sdk/sun/sun_internal.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/sun/sun_time.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace tq::quelt_sdk {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// The air the refraction is computed for: standard pressure and 10 degrees
// Celsius.
constexpr double kPressureKPa = 101.0;
constexpr double kTemperatureK = 283.0;

#if defined(__APPLE__)
constexpr char const* kLibrarySuffix = ".dylib";
#else
constexpr char const* kLibrarySuffix = ".so";
#endif

std::mutex s_solTrackMutex;
st::SolTrackFunction s_pSolTrack = nullptr;

} // namespace

bool loadSolTrack()
{
    std::lock_guard<std::mutex> const lock(s_solTrackMutex);
    if (s_pSolTrack)
        return true;
    // By its bare name: the system's library search finds it, or nothing.
    String const fileName = String("SolTrack") + String(kLibrarySuffix);
    void* const library = os::dlOpen(fileName, StringVector());
    if (library)
        logInfo("Loaded user SolTrack library: %s", fileName.buf());
    // Without a library of its own, a host may export the function itself.
    if (void* const symbol = os::dlSym(String("SolTrack"), library)) {
        logInfo("Found user SolTrack function.");
        s_pSolTrack = reinterpret_cast<st::SolTrackFunction>(symbol);
    } else {
        s_pSolTrack = &st::SolTrack;
    }
    return true;
}

namespace sun {

math::Vec2d anglesAt(st::Time const& time, double latitude, double longitude)
{
    st::Location const location{longitude * kDegree, latitude * kDegree, 0.0, 0.0, kPressureKPa, kTemperatureK};
    st::Position position{};
    if (!loadSolTrack())
        return math::Vec2d{0.0, 0.0};
    // Radians, azimuth from the south, the refracted equatorial position and
    // the distance of the date.
    s_pSolTrack(time, location, &position, 0, 0, 1, 1);
    return math::Vec2d{position.altitudeRefract, position.azimuthRefract};
}

st::Time timeOfJulianDate(double julianDate)
{
    constexpr double kHoursPerDay = 24.0;
    constexpr double kMinutesPerDay = 1440.0;
    constexpr double kMillisecondsPerDay = 86400000.0;
    constexpr double kMillisecondsPerSecond = 1000.0;
    // Julian days begin at noon; the civil day at the midnight before.
    double const shifted = julianDate + 0.5;
    auto const j = static_cast<long long>(std::trunc(shifted));
    double const f = shifted - std::trunc(shifted);

    // The Gregorian date of day j (Richards), the month left as 3..14: the
    // routine reads 13 and 14 as January and February of the next year.
    long long const shift = j + (3 * ((4 * j + 274277) / 146097)) / 4;
    long long const e = 4 * shift + 5455;
    long long const g = (e % 1461) / 4;
    long long const h = 5 * g + 2;
    st::Time time{};
    time.day = static_cast<std::int32_t>((h % 153) / 5 + 1);
    time.month = static_cast<std::int32_t>(h / 153 + 3);
    time.year = static_cast<std::int32_t>(e / 1461 - 4716);

    // The time of day, the second to the millisecond.
    double const wholeHours = std::trunc(kHoursPerDay * f);
    double const rest = f - wholeHours / kHoursPerDay;
    double const minutes = std::trunc(kMinutesPerDay * rest);
    time.hour = static_cast<std::int32_t>(wholeHours);
    time.minute = static_cast<std::int32_t>(minutes);
    time.second = std::round((rest - minutes / kMinutesPerDay) * kMillisecondsPerDay) / kMillisecondsPerSecond;
    return time;
}

} // namespace sun

math::Vec2d computeSunAngles(double julianDate, double latitude, double longitude)
{
    return sun::anglesAt(sun::timeOfJulianDate(julianDate), latitude, longitude);
}

math::Mat3d sphericalToCartesian(math::Vec2d angles)
{
    double const altitude = angles[0];
    double const azimuth = angles[1];
    // Turn about z by minus the azimuth, then about x by minus the altitude
    // and a quarter turn: z, the zenith, goes to the direction from the sun.
    double const halfZ = 0.5 * azimuth;
    double const halfX = 0.5 * altitude + 0.25 * std::numbers::pi;
    math::Quatd const qz{0.0, 0.0, -std::sin(halfZ), std::cos(halfZ)};
    math::Quatd const qx{-std::sin(halfX), 0.0, 0.0, std::cos(halfX)};
    // Hamilton product qz * qx.
    math::Quatd q{qz.w() * qx.x() + qz.x() * qx.w() + qz.y() * qx.z() - qz.z() * qx.y(),
                  qz.w() * qx.y() - qz.x() * qx.z() + qz.y() * qx.w() + qz.z() * qx.x(),
                  qz.w() * qx.z() + qz.x() * qx.y() - qz.y() * qx.x() + qz.z() * qx.w(),
                  qz.w() * qx.w() - qz.x() * qx.x() - qz.y() * qx.y() - qz.z() * qx.z()};
    double const length = std::sqrt(q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w());
    for (double& c : q.c)
        c /= length;
    double const x = q.x(), y = q.y(), z = q.z(), w = q.w();
    // The rotation's matrix, axis after axis.
    return math::Mat3d{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * w), 2.0 * (x * z - y * w),
                        2.0 * (x * y - z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + x * w),
                        2.0 * (x * z + y * w), 2.0 * (y * z - x * w), 1.0 - 2.0 * (x * x + y * y)}};
}

math::Mat3d computeSunDirection(double julianDate, double latitude, double longitude)
{
    return sphericalToCartesian(computeSunAngles(julianDate, latitude, longitude));
}

} // namespace tq::quelt_sdk
