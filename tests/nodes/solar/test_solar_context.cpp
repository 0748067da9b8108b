// The solar context procedures on the real core definitions, run through a
// "sun" node: the date, time and place (its own or an override node's) at
// Prep, the north turn and the sun's own orientation in the frame, the
// direction override, and what Eval answers.

#include "nodes/location/utc_offset.h"
#include "nodes/solar/solar_context.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/sun/sun_time.h"

#include "tests/nodes/values/core_nodes_fixture.h"

#include <algorithm>
#include <iterator>
#include <numbers>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace core_nodes_test;
using tq::math::Mat3d;
using tq::math::Mat4d;
using tq::math::Vec2d;
using tq::math::Vec3d;
namespace sdk = tq::quelt_sdk;

constexpr double kBarcelonaLatitude = 41.3870165;
constexpr double kBarcelonaLongitude = 2.170094;

Vec2d angles(ifc::INode* node)
{
    Vec2d value{};
    EXPECT_TRUE(out(node, "outAngles")->evalVec2(value, nullptr));
    return value;
}

Vec3d direction(ifc::INode* node)
{
    Vec3d value{};
    EXPECT_TRUE(out(node, "outDir")->evalVec3(value, nullptr));
    return value;
}

Mat3d frame(ifc::INode* node)
{
    Mat3d value{};
    EXPECT_TRUE(out(node, "outXform")->evalMat3(value, nullptr));
    return value;
}

void expectFrame(Mat3d const& actual, Mat3d const& expected, double tolerance)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// What the node should compute for a local date and time at a place.
struct Expected {
    Vec2d angles;
    Mat3d frame;
};

Expected expectedAt(long long year, long long month, long long day, long long hour, long long minute, double second,
                    bool useDst, double latitude, double longitude, double utcOffset)
{
    double const jd = sdk::computeJulianDate(year, month, day, hour, minute, second, utcOffset, useDst);
    return Expected{sdk::computeSunAngles(jd, latitude, longitude), sdk::computeSunDirection(jd, latitude, longitude)};
}

// A new transform comes with one step; its matrix is the transform at rest.
bool setTransform(sdk::Node const& xform, Mat4d const& transform)
{
    sdk::Input steps = xform.findInput(String("steps"));
    sdk::Input step = steps.inputCount() > 0 ? steps[0ULL] : steps.appendElement();
    return step.input(String("xform")).set(transform);
}

class SolarContextNode : public CoreNodes {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
    }

    // A transform under the world, at rest.
    sdk::Node placedTransform(char const* name, Mat4d const& transform)
    {
        sdk::Node xform(make("xform", name));
        EXPECT_TRUE(setTransform(xform, transform));
        sdk::Node world(scene->world(true));
        EXPECT_TRUE(world.findInput(String("children")).appendElement().set(xform));
        return xform;
    }
};

TEST_F(SolarContextNode, DefaultsAreTheAutumnEquinoxAfternoonInBarcelona)
{
    impl::Node* sun = make("sun");
    EXPECT_EQ(angles(sun), (Vec2d{0.0, 0.0})); // no Prep yet
    EXPECT_EQ(real(sun, "outUtcOffset"), 0.0);
    ASSERT_TRUE(sun->nodePrep());

    double const offset = tq::utcoffset::lookup(kBarcelonaLatitude, kBarcelonaLongitude);
    ASSERT_EQ(offset, 1.0);
    Expected const e = expectedAt(2000, 9, 23, 16, 0, 0, false, kBarcelonaLatitude, kBarcelonaLongitude, offset);
    EXPECT_EQ(angles(sun), e.angles);
    EXPECT_EQ(frame(sun), e.frame); // no turn, no instance: the sun frame itself
    Vec3d const d = direction(sun);
    EXPECT_EQ(d, (Vec3d{e.frame.m[6], e.frame.m[7], e.frame.m[8]}));
    EXPECT_EQ(real(sun, "outUtcOffset"), 1.0);
    // 15:00 UT in late September: the sun in the south-west, some 30 degrees up.
    EXPECT_NEAR(e.angles[0] * 180 / std::numbers::pi, 30.0, 5.0);
    EXPECT_GT(e.angles[1], 0.5);
    EXPECT_LT(d[2], 0.0); // sunlight travels downwards

    // The year and second, which the layout hides, still count.
    in(sun, "year")->setInt(2010);
    in(sun, "second")->setUInt(30);
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(angles(sun),
              expectedAt(2010, 9, 23, 16, 0, 30, false, kBarcelonaLatitude, kBarcelonaLongitude, 1.0).angles);
}

TEST_F(SolarContextNode, RotationTurnsTheDirectionAboutTheVertical)
{
    impl::Node* sun = make("sun");
    ASSERT_TRUE(sun->nodePrep());
    Vec3d const d = direction(sun);
    Mat3d const unturned = frame(sun);
    Vec2d const unturnedAngles = angles(sun);

    in(sun, "rotation")->setReal(90.0);
    ASSERT_TRUE(sun->nodePrep());
    Vec3d const turned = direction(sun);
    EXPECT_NEAR(turned[0], -d[1], 1e-12);
    EXPECT_NEAR(turned[1], d[0], 1e-12);
    EXPECT_EQ(turned[2], d[2]);
    EXPECT_EQ(angles(sun), unturnedAngles); // the angles do not turn
    for (double full : {360.0, -360.0}) {
        in(sun, "rotation")->setReal(full);
        ASSERT_TRUE(sun->nodePrep());
        expectFrame(frame(sun), unturned, 1e-12);
    }
}

TEST_F(SolarContextNode, OverrideNodesReplaceTheDateAndThePlace)
{
    impl::Node* sun = make("sun");
    sdk::Node sunHandle(sun);

    // A location never prepared answers an offset of 0.
    sdk::Node location(make("location", "delhi"));
    ASSERT_TRUE(location.findInput(String("latitude")).set(28.6));
    ASSERT_TRUE(location.findInput(String("longitude")).set(77.2));
    ASSERT_TRUE(sunHandle.findInput(String("location")).set(location));
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(real(sun, "outUtcOffset"), 0.0);
    EXPECT_EQ(angles(sun), expectedAt(2000, 9, 23, 16, 0, 0, false, 28.6, 77.2, 0.0).angles);

    // Prepared, it answers +5:30, and the half hour counts.
    ASSERT_TRUE(location.nodePrep());
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(real(sun, "outUtcOffset"), 5.5);
    EXPECT_EQ(angles(sun), expectedAt(2000, 9, 23, 16, 0, 0, false, 28.6, 77.2, 5.5).angles);
    EXPECT_FALSE(angles(sun) == expectedAt(2000, 9, 23, 16, 0, 0, false, 28.6, 77.2, 6.0).angles);

    // A date node replaces all seven date values, whatever the sun holds.
    sdk::Node date(make("dateTime", "date"));
    ASSERT_TRUE(date.findInput(String("month")).set("March"));
    ASSERT_TRUE(date.findInput(String("day")).set(20ULL));
    ASSERT_TRUE(date.findInput(String("year")).set(2030LL));
    ASSERT_TRUE(date.findInput(String("hour")).set(9ULL));
    ASSERT_TRUE(date.findInput(String("minute")).set(45ULL));
    ASSERT_TRUE(date.findInput(String("second")).set(15ULL));
    ASSERT_TRUE(date.findInput(String("useDst")).set(true));
    in(sun, "month")->setString(String("july"));
    in(sun, "hour")->setUInt(3);
    ASSERT_TRUE(sunHandle.findInput(String("dateTime")).set(date));
    ASSERT_TRUE(sun->nodePrep());
    Expected const both = expectedAt(2030, 3, 20, 9, 45, 15, true, 28.6, 77.2, 5.5);
    EXPECT_EQ(angles(sun), both.angles);
    expectFrame(frame(sun), both.frame, 0.0);

    // The node forms of the sun functions read the same two nodes, the half
    // hour of the offset kept there too.
    Vec2d const nodeForm = sdk::computeSunAngles(date, location);
    EXPECT_NEAR(nodeForm[0], both.angles[0], 1e-9);
    EXPECT_NEAR(nodeForm[1], both.angles[1], 1e-9);
    expectFrame(sdk::computeSunDirection(date, location), both.frame, 1e-9);

    // Without the location the sun's own place comes back, with the date.
    ASSERT_TRUE(sunHandle.findInput(String("location")).set(sdk::Node()));
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(angles(sun),
              expectedAt(2030, 3, 20, 9, 45, 15, true, kBarcelonaLatitude, kBarcelonaLongitude, 1.0).angles);
}

// The node forms look inputs up without making them: a node of another type
// reads as zeros and keeps its inputs.
TEST_F(SolarContextNode, TheNodeFormsAddNothingToTheNodesTheyRead)
{
    sdk::Node number(make("number", "notADate"));
    unsigned long long const inputs = number.inputCount();
    LogCapture log;
    Vec2d const zeros = sdk::computeSunAngles(number, number);
    EXPECT_EQ(number.inputCount(), inputs);
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
    Vec2d const empty = sdk::computeSunAngles(sdk::Node(), sdk::Node());
    EXPECT_EQ(zeros, empty);
}

TEST_F(SolarContextNode, ASunCarriesItsFirstInstancesOrientationWithoutItsScale)
{
    impl::Node* sun = make("sun");
    ASSERT_TRUE(sun->nodePrep());
    Mat3d const own = frame(sun);

    // Turned a quarter about x, scaled by 2 and moved.
    Mat4d placed = Mat4d::zero;
    placed.at(0, 0) = 2.0;
    placed.at(2, 1) = 2.0;
    placed.at(1, 2) = -2.0;
    placed.at(3, 3) = 1.0;
    placed.at(0, 3) = 5.0;
    sdk::Node xform = placedTransform("sunPlace", placed);
    ASSERT_TRUE(xform.findInput(String("children")).appendElement().set(sdk::Node(sun)));
    ASSERT_TRUE(sun->nodePrep());
    Mat3d turn = Mat3d::zero;
    turn.at(0, 0) = 1.0;
    turn.at(2, 1) = 1.0;
    turn.at(1, 2) = -1.0;
    Mat3d expected{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                expected.at(r, c) += turn.at(r, k) * own.at(k, c);
    expectFrame(frame(sun), expected, 1e-12);
    Vec3d const d = direction(sun);
    EXPECT_NEAR(d[0], expected.m[6], 1e-12);
    EXPECT_NEAR(d[1], expected.m[7], 1e-12);
    EXPECT_NEAR(d[2], expected.m[8], 1e-12);

    // An orientation of all zeros leaves nothing of the frame.
    Mat4d flat = Mat4d::zero;
    flat.at(3, 3) = 1.0;
    ASSERT_TRUE(setTransform(xform, flat));
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(frame(sun), Mat3d::zero);
}

TEST_F(SolarContextNode, ADirectionTransformReplacesTheFrameWhereTheWorldReachesIt)
{
    impl::Node* sun = make("sun");
    ASSERT_TRUE(sun->nodePrep());
    Vec2d const ownAngles = angles(sun);
    Mat3d const own = frame(sun);

    // Not under the world: no effect.
    Mat4d aim = Mat4d::identity;
    aim.at(0, 0) = 3.0;
    aim.at(1, 1) = 0.0;
    aim.at(2, 1) = 3.0;
    aim.at(1, 2) = -3.0;
    aim.at(2, 2) = 0.0;
    sdk::Node loose(make("xform", "loose"));
    ASSERT_TRUE(setTransform(loose, aim));
    ASSERT_TRUE(sdk::Node(sun).findInput(String("direction")).set(loose));
    ASSERT_TRUE(sun->nodePrep());
    EXPECT_EQ(frame(sun), own);

    // Reached: its orientation, scale removed, whatever date and place say;
    // the angles and the offset still follow them.
    sdk::Node reached = placedTransform("aim", aim);
    ASSERT_TRUE(sdk::Node(sun).findInput(String("direction")).set(reached));
    ASSERT_TRUE(sun->nodePrep());
    Mat3d expected = Mat3d::zero;
    expected.at(0, 0) = 1.0;
    expected.at(2, 1) = 1.0;
    expected.at(1, 2) = -1.0;
    EXPECT_EQ(frame(sun), expected);
    EXPECT_EQ(direction(sun), (Vec3d{0.0, -1.0, 0.0}));
    EXPECT_EQ(angles(sun), ownAngles);
    EXPECT_EQ(real(sun, "outUtcOffset"), 1.0);
}

TEST_F(SolarContextNode, AFailedPrepKeepsTheOutputsOfTheLastGoodOne)
{
    impl::Node* sun = make("sun");
    ASSERT_TRUE(sun->nodePrep());
    Vec2d const before = angles(sun);
    Mat3d const beforeFrame = frame(sun);

    // Init binds again into the same record and stops at the missing input;
    // Prep then stops at the unbound record before touching the outputs.
    in(sun, "hour")->setUInt(9);
    ASSERT_TRUE(sun->removeInputNamed(String("location")));
    void* data = sun->data();
    LogCapture log;
    EXPECT_FALSE(solarContextInit(sun, &data));
    EXPECT_EQ(data, sun->data());
    EXPECT_FALSE(solarContextPrep(sun, data));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Cannot prep 'location' due to null input."));
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for location"));
    EXPECT_EQ(angles(sun), before);
    EXPECT_EQ(frame(sun), beforeFrame);
    EXPECT_EQ(real(sun, "outUtcOffset"), 1.0);
}

TEST_F(SolarContextNode, EvalWritesOnlyWhatTheOutputHolds)
{
    impl::Node* sun = make("sun");
    impl::Node* other = make("number", "other");
    ASSERT_TRUE(sun->nodePrep());
    Mat3d const f = frame(sun);

    constexpr double kUntouched = -7.0;
    double buffer[9];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);
    EvalCtx dir = asking(out(sun, "outDir"), sun);
    ASSERT_TRUE(solarContextEval(&dir, buffer));
    EXPECT_EQ(buffer[0], f.m[6]);
    EXPECT_EQ(buffer[1], f.m[7]);
    EXPECT_EQ(buffer[2], f.m[8]);
    for (int i = 3; i < 9; ++i)
        EXPECT_EQ(buffer[i], kUntouched) << i;

    std::fill(std::begin(buffer), std::end(buffer), kUntouched);
    EvalCtx foreign = asking(out(other, "outValue"), sun);
    EXPECT_FALSE(solarContextEval(&foreign, buffer));
    EXPECT_FALSE(solarContextEval(&dir, nullptr));
    EXPECT_FALSE(solarContextEval(nullptr, buffer));
    EvalCtx noData = asking(out(sun, "outAngles"), nullptr);
    EXPECT_FALSE(solarContextEval(&noData, buffer));
    for (double v : buffer)
        EXPECT_EQ(v, kUntouched);
}

} // namespace
