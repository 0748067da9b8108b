// The smooth-normals modifier: its hashed gathering against a scan of every
// triangle, the shapes whose normals are known, and what the procedure
// refuses, skips or replaces on a mesh node.

#include "nodes/geometry/smooth_normals.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

extern "C" void queltCoreNodesLinked();

namespace {

using tq::String;
using tq::math::Vec3f;
using tq::math::Vec3u;
using tq::nodes::NormalWeighting;

// The modes that add up face normals. "flat" gathers nothing and is tested on the mesh node below.
constexpr NormalWeighting kWeighted[] = {NormalWeighting::Average, NormalWeighting::Angle, NormalWeighting::Area,
                                          NormalWeighting::AngleAndArea};

// Every corner of every triangle, in corner-id order, for every point.
std::vector<Vec3f> bruteForce(std::vector<Vec3f> const& points, std::vector<Vec3u> const& triangles,
                              NormalWeighting weighting)
{
    // The slow reference, points times triangles. It takes face data and corner weights from the
    // code under test, so it checks which corners are gathered and in what order, not the weights
    // themselves; the known shapes cover those.
    std::vector<Vec3f> normals(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Summed in double and narrowed to float only at the end. Floating-point addition depends
        // on order, so the corner-id order of the loops below must stay as it is for the results
        // to agree bit for bit.
        double sum[3] = {0, 0, 0};
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            tq::nodes::FaceData const face =
                tq::nodes::faceData(points[triangles[t][0]], points[triangles[t][1]], points[triangles[t][2]]);
            for (unsigned c = 0; c < 3; ++c) {
                Vec3f const& q = points[triangles[t][c]];
                // Matches by position, not by index, so separate points at the same place share
                // one normal. A triangle with two corners at this place contributes twice, once
                // for each corner's weight.
                if (q[0] != points[i][0] || q[1] != points[i][1] || q[2] != points[i][2])
                    continue;
                double const w = tq::nodes::cornerWeight(face, c, weighting);
                for (int a = 0; a < 3; ++a)
                    sum[a] += w * double(face.normal[a]);
            }
        }
        // A sum too short to normalise is stored undivided. A point that no face uses thus gets
        // (0, 0, 0) and not the NaN of 0 / 0.
        double const length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        for (int a = 0; a < 3; ++a)
            normals[i][a] = float(length > 1e-64 ? sum[a] / length : sum[a]);
    }
    return normals;
}

std::vector<Vec3f> smoothed(std::vector<Vec3f> const& points, std::vector<Vec3u> const& triangles,
                            NormalWeighting weighting)
{
    // No component of a unit normal can be 9, so an entry the call left unwritten shows up in the
    // comparisons.
    std::vector<Vec3f> normals(points.size(), Vec3f{9.f, 9.f, 9.f});
    EXPECT_TRUE(tq::nodes::smoothStepNormals(points.data(), points.size(), triangles.data(), triangles.size(),
                                             weighting, normals.data()));
    return normals;
}

bool bitEqual(std::vector<Vec3f> const& a, std::vector<Vec3f> const& b)
{
    // Stricter than comparing floats: 0 and -0 differ here. The sizes are compared first, which
    // keeps memcmp within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3f)) == 0;
}

TEST(SmoothNormals, PrimeTableIsTheSmallestPrimeAtEachPowerOfTwo)
{
    // Entry k is the smallest prime not below 2 to the power k + 1: entry 0 is 2 itself, entry 2
    // is 11 for 8, and entry 29 is 1073741827 for 1073741824. Entry 30 is larger than a signed
    // 32-bit integer can hold, so the table has to stay unsigned.
    auto const& primes = tq::nodes::PrimesDistributionPower2();
    EXPECT_EQ(primes[0], 2u);
    EXPECT_EQ(primes[1], 5u);
    EXPECT_EQ(primes[2], 11u);
    EXPECT_EQ(primes[3], 17u);
    EXPECT_EQ(primes[4], 37u);
    EXPECT_EQ(primes[29], 1073741827u);
    EXPECT_EQ(primes[30], 2147483659u);
}

TEST(SmoothNormals, HashedGatheringIsBitEqualToAScanOfEveryTriangle)
{
    // The fixed seed repeats the same meshes on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-2.f, 2.f);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<Vec3f> points(200);
        for (Vec3f& p : points)
            p = Vec3f{coord(rng), coord(rng), trial == 3 ? 0.f : coord(rng)}; // last: a flat axis
        // Welded duplicates: distinct indices at equal positions.
        for (std::size_t i = 150; i < points.size(); ++i)
            points[i] = points[i - 150];
        // Indices are drawn from all 200 points, so triangles use either member of a welded pair,
        // and one triangle may name the same point twice.
        std::uniform_int_distribution<uint32_t> index(0, uint32_t(points.size() - 1));
        std::vector<Vec3u> triangles(300);
        for (Vec3u& t : triangles)
            t = Vec3u{index(rng), index(rng), index(rng)};
        for (NormalWeighting weighting : kWeighted) {
            SCOPED_TRACE(int(weighting));
            std::vector<Vec3f> const got = smoothed(points, triangles, weighting);
            EXPECT_TRUE(bitEqual(got, bruteForce(points, triangles, weighting)));
            // Point 150 lies on point 0, and point 199 on point 49. Each pair gathers the same
            // corners in the same order, so even the bits must agree.
            for (std::size_t i = 150; i < points.size(); ++i)
                EXPECT_EQ(std::memcmp(&got[i], &got[i - 150], sizeof(Vec3f)), 0) << i;
        }
    }
}

TEST(SmoothNormals, KnownShapes)
{
    // A flat square, counter-clockwise from +z, and one point no face uses.
    std::vector<Vec3f> const square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    // Both halves share the diagonal from point 0 to point 2 and face +z, so every mix of weights
    // gives exactly +z at the four corners.
    std::vector<Vec3u> const halves = {{0, 1, 2}, {0, 2, 3}};
    for (NormalWeighting weighting : kWeighted) {
        std::vector<Vec3f> const n = smoothed(square, halves, weighting);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(n[i][2], 1.f) << i;
        // The unused point must be overwritten with zeros; the 9 that `smoothed` put there may not
        // survive.
        EXPECT_EQ(n[4][0], 0.f);
        EXPECT_EQ(n[4][1], 0.f);
        EXPECT_EQ(n[4][2], 0.f);
    }

    // The corner at the origin of a unit cube, its three faces split either
    // way: the angles add to 90 degrees per face whatever the split.
    std::vector<Vec3f> const corner = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                       {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    // Here each face's diagonal starts at the origin, so two triangles meet there with 45 degrees
    // each. In the other split one triangle per face touches the origin, with the full 90 degrees.
    std::vector<Vec3u> const throughCorner = {{0, 2, 4}, {0, 4, 1}, {0, 3, 5}, {0, 5, 2}, {0, 1, 6}, {0, 6, 3}};
    std::vector<Vec3u> const acrossCorner = {{0, 2, 1}, {1, 2, 4}, {0, 3, 2}, {2, 3, 5}, {0, 1, 3}, {1, 6, 3}};
    // The faces wind outwards, so at the origin their normals are -x, -y and -z. With equal
    // weights the sum normalises to -1 / sqrt(3), about -0.577, on each axis.
    float const diagonal = -1.f / std::sqrt(3.f);
    for (auto const* split : {&throughCorner, &acrossCorner}) {
        std::vector<Vec3f> const n = smoothed(corner, *split, NormalWeighting::Angle);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(n[0][a], diagonal, 1e-6f);
    }

    // A degenerate triangle: +z once per corner in "average", nothing else.
    std::vector<Vec3f> const dot = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    // Three distinct indices at one position, so each point gathers all three corners. In
    // "average" that adds up to (0, 0, 3), normalised to +z; the angle and the area are zero, so
    // the other modes leave a zero sum.
    std::vector<Vec3u> const collapsed = {{0, 1, 2}};
    EXPECT_EQ(smoothed(dot, collapsed, NormalWeighting::Average)[0][2], 1.f);
    for (NormalWeighting weighting : {NormalWeighting::Angle, NormalWeighting::Area, NormalWeighting::AngleAndArea})
        EXPECT_EQ(smoothed(dot, collapsed, weighting)[0][2], 0.f);
}

TEST(SmoothNormals, OutOfRangeIndicesAndNonFinitePointsAreRefused)
{
    std::vector<Vec3f> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Index 3 is the first one past the three points, the nearest value that has to be refused.
    std::vector<Vec3u> const beyond = {{0, 1, 3}};
    std::vector<Vec3f> normals(3, Vec3f{7, 7, 7});
    // Called directly because `smoothed` expects success.
    EXPECT_FALSE(tq::nodes::smoothStepNormals(points.data(), 3, beyond.data(), 1, NormalWeighting::Angle,
                                              normals.data()));
    points[2][1] = std::nanf("");
    // These indices are valid, so only the NaN coordinate can cause the refusal.
    std::vector<Vec3u> const inside = {{0, 1, 2}};
    EXPECT_FALSE(tq::nodes::smoothStepNormals(points.data(), 3, inside.data(), 1, NormalWeighting::Angle,
                                              normals.data()));
    EXPECT_EQ(normals[0][0], 7.f) << "nothing written";
}

// ---- The procedure on a mesh node ----------------------------------------------------------------

tq::BufRef view(void const* data, tq::DataType type, uint64_t count)
{
    // Points at the caller's storage without owning it, so that storage has to live at least until
    // the call that receives the view returns. The cast is needed because the buffer's pointer is
    // not const.
    tq::BufRef buffer;
    buffer.ptr = const_cast<void*>(data);
    buffer.type = type;
    buffer.count = count;
    return buffer;
}

// Calls the modify procedure directly on a mesh node built step by step, with the mode read from a
// real modifier node.
class SmoothNormalsNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        queltCoreNodesLinked();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        modifier = scene.createNode(String("smoothNormals"), String("smooth"), String());
        mesh = scene.createNode(String("mesh"), String("m"), String());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // nodes without checking them again.
        ASSERT_FALSE(modifier.isNull());
        ASSERT_FALSE(mesh.isNull());
    }

    // `normals` is a count, not data. The filler points to -z, opposite to what the square yields,
    // so a step that was rewritten can be told from one left alone.
    void addStep(std::vector<Vec3f> const& points, std::size_t normals)
    {
        // A new mesh comes with one empty step: the first one is filled first.
        tq::quelt_sdk::Input steps = mesh.input(String("steps"));
        // With one step present, the first call finds 0 < 1 and fills it; the second finds 1 < 1
        // false and appends.
        tq::quelt_sdk::Input step = stepsFilled < steps.inputCount() ? steps[stepsFilled] : steps.appendElement();
        ++stepsFilled;
        ASSERT_TRUE(step[String("points")].setBuffer(view(points.data(), tq::DataType::Pos3f, points.size())));
        std::vector<Vec3f> const filler(normals, Vec3f{0, 0, -1});
        ASSERT_TRUE(step[String("normals")].setBuffer(view(filler.data(), tq::DataType::Vec3f, normals)));
    }
    void setTriangles(std::vector<Vec3u> const& triangles)
    {
        String const name("triangles");
        // Created only when absent, so a test can call this again to replace the triangles.
        if (!mesh.hasInput(name, tq::quelt_sdk::AttrType::Null))
            mesh.createInput(name, tq::quelt_sdk::AttrType::Buffer);
        ASSERT_TRUE(mesh.input(name).setBuffer(view(triangles.data(), tq::DataType::Vec3u, triangles.size())));
    }
    std::vector<Vec3f> normals(uint64_t step)
    {
        auto const buffer = mesh.input(String("steps"))[step][String("normals")].asBufferT<Vec3f>();
        return std::vector<Vec3f>(buffer.data(), buffer.data() + buffer.size());
    }
    bool modify(char const* mode, tq::quelt_sdk::interfaces::ModifyFlags& flags)
    {
        // The flags go in and come back through the same variable, so a test can see both what was
        // added and what was kept.
        modifier.input(String("mode")).set(mode);
        return smoothNormalsModify(modifier.get(), &flags, mesh.get());
    }

    // Declared before the node handles, so it is destroyed after them.
    tq::quelt_sdk::Scene scene;
    tq::quelt_sdk::Node modifier, mesh;
    uint64_t stepsFilled = 0;
    std::vector<Vec3f> const square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Vec3u> const halves = {{0, 1, 2}, {0, 2, 3}};
};

TEST_F(SmoothNormalsNode, WeightedModesReplaceWrongLengthNormalsAndSkipMismatchedSteps)
{
    addStep(square, 2);                    // wrong length: replaced
    addStep(square, 4);                    // right length: written in place
    addStep({{0, 0, 0}, {1, 0, 0}}, 2);    // another point count: skipped
    setTriangles(halves);
    // Starts with a bit already set, to show that the procedure adds its own flag and does not
    // overwrite the caller's.
    tq::quelt_sdk::interfaces::ModifyFlags flags = 1;
    ASSERT_TRUE(modify("average", flags));
    EXPECT_EQ(flags, 1u | tq::nodes::kNormalsChanged);
    for (uint64_t s = 0; s < 2; ++s) {
        std::vector<Vec3f> const n = normals(s);
        ASSERT_EQ(n.size(), 4u) << s;
        for (Vec3f const& v : n)
            EXPECT_EQ(v[2], 1.f) << s;
    }
    // The skipped step keeps its length and its filler, and does not make the call fail. Its two
    // points could not serve triangles that use index 3.
    std::vector<Vec3f> const skipped = normals(2);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0][2], -1.f);
}

TEST_F(SmoothNormalsNode, FlatEmptiesEveryStepAndLeavesTheFlags)
{
    for (int s = 0; s < 3; ++s)
        addStep(square, 4);
    tq::quelt_sdk::interfaces::ModifyFlags flags = 0;
    ASSERT_TRUE(modify("flat", flags)) << "no triangles needed";
    EXPECT_EQ(flags, 0u);
    for (uint64_t s = 0; s < 3; ++s)
        EXPECT_TRUE(normals(s).empty()) << s;
}

TEST_F(SmoothNormalsNode, RefusalsChangeNothing)
{
    addStep(square, 4);
    tq::quelt_sdk::interfaces::ModifyFlags flags = 0;
    EXPECT_FALSE(modify("average", flags)) << "no triangles";
    // The square has points 0 to 3, so index 4 is the first one out of range.
    setTriangles({{0, 1, 2}, {0, 2, 4}});
    EXPECT_FALSE(modify("average", flags)) << "an index past the points";
    setTriangles(halves);
    EXPECT_FALSE(modify("smooth", flags)) << "not a mode";
    // Checked once after three refusals: neither the flags nor the filler normals may have been
    // touched by any of them.
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(normals(0)[0][2], -1.f);
    EXPECT_FALSE(smoothNormalsModify(modifier.get(), &flags, modifier.get())) << "not a mesh";
    EXPECT_FALSE(smoothNormalsModify(nullptr, &flags, mesh.get()));
}

TEST_F(SmoothNormalsNode, NoStepsWritesNothingAndReportsTheChange)
{
    // A new mesh brings one empty step, which has to go before the mesh really has none.
    mesh.input(String("steps")).removeInput(0ull);
    ASSERT_EQ(mesh.input(String("steps")).inputCount(), 0u);
    setTriangles(halves);
    tq::quelt_sdk::interfaces::ModifyFlags flags = 0;
    EXPECT_TRUE(modify("angleWeighted", flags));
    // The change is reported even though there was no step to write to.
    EXPECT_EQ(flags, tq::nodes::kNormalsChanged);
}

} // namespace
