// A user's "SolTrack.so" on the library path replaces the library's own
// sun-position routine: this program finds the recording one built beside
// it (its run path names that folder) and checks what the SDK hands over.
// The choice is made once per process, so the program is one of its own.

#include "quelt_sdk/sun/sun_time.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <numbers>

namespace {

using tq::math::Vec2d;

constexpr double kDegree = std::numbers::pi / 180.0;

// The recording library's view of a call, in its C layout.
struct RecordedCall {
    struct {
        int year, month, day, hour, minute;
        double second;
    } time;
    struct {
        double longitude, latitude, sinLatitude, cosLatitude, pressure, temperature;
    } location;
    int flags[4];
    int positionWasZero;
};

// The recording functions of the library the SDK loaded; a null `count`
// when it is not loaded.
struct Recorder {
    int (*count)() = nullptr;
    int (*call)(int, RecordedCall*) = nullptr;

    Recorder()
    {
        if (void* const library = ::dlopen("SolTrack.so", RTLD_NOW | RTLD_NOLOAD)) {
            count = reinterpret_cast<int (*)()>(::dlsym(library, "recordedSolTrackCalls"));
            call = reinterpret_cast<int (*)(int, RecordedCall*)>(::dlsym(library, "recordedSolTrackCall"));
            ::dlclose(library); // drops only the reference taken here
        }
    }

    RecordedCall at(int index) const
    {
        RecordedCall recorded{};
        EXPECT_TRUE(call && call(index, &recorded)) << "no call " << index;
        return recorded;
    }
};

TEST(UserSolTrack, IsFoundOnceAndGetsTheUniversalTimeInRadians)
{
    tq_test::LogCapture log;
    ASSERT_EQ(::dlopen("SolTrack.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the first computation";

    Vec2d const angles = tq::quelt_sdk::computeSunAngles(2451545.25, 40.0, -100.0);
    Recorder const recorder;
    ASSERT_NE(recorder.count, nullptr) << "the SDK did not load SolTrack.so";
    EXPECT_EQ(angles[0], 0.25); // the 15th and 16th elements, nothing else
    EXPECT_EQ(angles[1], -0.5);

    RecordedCall const first = recorder.at(0);
    EXPECT_EQ(first.time.year, 1999);
    EXPECT_EQ(first.time.month, 13); // January of 2000
    EXPECT_EQ(first.time.day, 1);
    EXPECT_EQ(first.time.hour, 18);
    EXPECT_EQ(first.time.minute, 0);
    EXPECT_EQ(first.time.second, 0.0);
    EXPECT_EQ(first.location.longitude, -100.0 * kDegree);
    EXPECT_EQ(first.location.latitude, 40.0 * kDegree);
    EXPECT_EQ(first.location.sinLatitude, 0.0);
    EXPECT_EQ(first.location.cosLatitude, 0.0);
    EXPECT_EQ(first.location.pressure, 101.0);
    EXPECT_EQ(first.location.temperature, 283.0);
    EXPECT_EQ(first.flags[0], 0);
    EXPECT_EQ(first.flags[1], 0);
    EXPECT_EQ(first.flags[2], 1);
    EXPECT_EQ(first.flags[3], 1);
    EXPECT_EQ(first.positionWasZero, 1);

    // The second to the millisecond; the position record zeroed again.
    tq::quelt_sdk::computeSunDirection(2451545.0 + 0.1 / 86400, 40.0, -100.0);
    RecordedCall const second = recorder.at(1);
    EXPECT_EQ(second.time.hour, 12);
    EXPECT_EQ(second.time.second, 0.1);
    EXPECT_EQ(second.positionWasZero, 1);
    EXPECT_EQ(recorder.count(), 2);

    // The library was looked up by the first computation alone.
    EXPECT_EQ(log.count(tq::LogType::Info, "Loaded user SolTrack library: SolTrack.so"), 1u) << log.all();
    EXPECT_EQ(log.count(tq::LogType::Info, "Found user SolTrack function."), 1u) << log.all();
}

} // namespace
