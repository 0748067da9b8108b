// The mesh reader's face cut, its counts, the usage rule and the point
// gatherer, on arrays made in the test.

#include "usd/mesh_assembly.h"
#include "usd/mesh_topology.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tq::quelt_sdk::chooseUsage;
using tq::quelt_sdk::CornerPointGatherer;
using tq::quelt_sdk::countMeshSplit;
using tq::quelt_sdk::forEachFanPiece;
using tq::quelt_sdk::MeshBounds;
using tq::quelt_sdk::MeshSplitCounts;
using tq::quelt_sdk::Usage;
using tq::quelt_sdk::usageText;
using tq::usd::GfVec3f;
using tq::usd::VtArray;

// The pieces of the cut, as lists of face-vertex positions.
std::vector<std::vector<unsigned>> pieces(VtArray<int> const& counts, bool rightHanded)
{
    std::vector<std::vector<unsigned>> out;
    // The callback copies the positions while it runs. Its second argument says how many of them
    // belong to the piece: 4 for a quad, 3 for a triangle.
    forEachFanPiece(counts, rightHanded, [&](std::uint64_t const* positions, unsigned corners) {
        out.emplace_back(positions, positions + corners);
    });
    return out;
}

// Gives n consecutive values starting at from, so iota(4) is 0, 1, 2, 3: a face that uses each of
// its points once.
VtArray<int> iota(int n, int from = 0)
{
    VtArray<int> a;
    for (int i = 0; i < n; ++i)
        a.push_back(from + i);
    return a;
}

TEST(MeshTopology, FanCutOfThreeToSevenCornersInBothOrientations)
{
    using Pieces = std::vector<std::vector<unsigned>>;
    struct Case {
        int n;
        Pieces right;
        Pieces left;
        std::uint64_t corners;
    };
    // Pieces are quads fanned around corner 0, with a triangle last when the corner count is odd.
    // Five corners give {0, 1, 2, 3} and {0, 3, 4}, which is 4 + 3 = 7 corners. The left-handed
    // cut walks the face backwards from its last corner, so its pieces are not the right-handed
    // ones reversed: {0, 4, 3, 2} and {0, 2, 1}.
    Case const cases[] = {
        {3, {{0, 1, 2}}, {{0, 2, 1}}, 3},
        {4, {{0, 1, 2, 3}}, {{0, 3, 2, 1}}, 4},
        {5, {{0, 1, 2, 3}, {0, 3, 4}}, {{0, 4, 3, 2}, {0, 2, 1}}, 7},
        {6, {{0, 1, 2, 3}, {0, 3, 4, 5}}, {{0, 5, 4, 3}, {0, 3, 2, 1}}, 8},
        {7, {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6}}, {{0, 6, 5, 4}, {0, 4, 3, 2}, {0, 2, 1}}, 11},
    };
    for (Case const& c : cases) {
        VtArray<int> const counts{c.n};
        EXPECT_EQ(pieces(counts, true), c.right) << c.n;
        EXPECT_EQ(pieces(counts, false), c.left) << c.n;
        // Orientation changes which corners a piece takes but not how many pieces or corners there
        // are, so both runs are held against the same numbers.
        for (bool rh : {true, false}) {
            MeshSplitCounts const split = countMeshSplit(iota(c.n), counts, rh);
            EXPECT_EQ(split.polygonCount, c.right.size()) << c.n;
            EXPECT_EQ(split.cornerCount, c.corners) << c.n;
            EXPECT_EQ(split.faceVertexTotal, static_cast<std::uint64_t>(c.n));
            // One more than the highest index used: iota(n) ends at n - 1.
            EXPECT_EQ(split.usedPoints, static_cast<std::uint64_t>(c.n));
        }
    }
}

TEST(MeshTopology, SmallFacesMoveTheOffsetButAddNothing)
{
    // A two-corner face, an empty one and a one-corner face before a
    // triangle: the triangle reads positions 3 to 5.
    VtArray<int> const counts{2, 0, 1, 3};
    VtArray<int> const indices{40, 41, 42, 0, 1, 2};
    EXPECT_EQ(pieces(counts, true), (std::vector<std::vector<unsigned>>{{3, 4, 5}}));
    // The total takes in the small faces, 2 + 0 + 1 + 3 = 6, since later faces find their
    // positions by it. The highest index in the triangle is 2, hence 3 used points in spite of the
    // 42 before it.
    MeshSplitCounts const split = countMeshSplit(indices, counts, true);
    EXPECT_EQ(split.polygonCount, 1u);
    EXPECT_EQ(split.cornerCount, 3u);
    EXPECT_EQ(split.faceVertexTotal, 6u);
    EXPECT_EQ(split.usedPoints, 3u) << "indices of small faces do not raise it";

    MeshSplitCounts const none = countMeshSplit(VtArray<int>{0, 1}, VtArray<int>{2}, true);
    EXPECT_EQ(none.polygonCount, 0u);
    EXPECT_EQ(none.usedPoints, 0u);
    EXPECT_EQ(none.faceVertexTotal, 2u);
    EXPECT_EQ(countMeshSplit(VtArray<int>{}, VtArray<int>{}, false).cornerCount, 0u);
}

TEST(MeshTopology, CountsPastThirtyTwoBitsDoNotFit)
{
    // Held in 64 bits, so top + 1 below is a real value and does not wrap to 0. The limit itself
    // still fits.
    std::uint64_t const top = tq::quelt_sdk::maxMeshCount;
    EXPECT_TRUE((MeshSplitCounts{top, top, top, top}.fits()));
    EXPECT_FALSE((MeshSplitCounts{top + 1, 0, 0, 0}.fits()));
    EXPECT_FALSE((MeshSplitCounts{0, 0, top + 1, 0}.fits()));
    EXPECT_FALSE((MeshSplitCounts{0, 0, 0, top + 1}.fits()));
}

TEST(MeshTopology, UsageRuleTriesTheLargerCountFirst)
{
    // n is the length of the value array, v the number of points used and f the number of face
    // vertices.
    struct Case {
        std::uint64_t n;
        std::uint32_t v;
        std::uint32_t f;
        Usage usage;
    };
    // The array must be at least as long as the count it is matched with. For the cube 24 is tried
    // before 8, so a length of 10 fails the first and passes the second. With the triangle v is
    // the larger, so 10 means per vertex index and 9 falls through to per vertex. On a tie, as in
    // 3, 3, 3, per vertex wins.
    Case const cases[] = {
        // The cube: 8 points, 6 quads.
        {24, 8, 24, Usage::PerVertex},
        {8, 8, 24, Usage::PerVertexIndex},
        {10, 8, 24, Usage::PerVertexIndex},
        {30, 8, 24, Usage::PerVertex},
        {7, 8, 24, Usage::None},
        // One triangle on points 0, 5 and 9.
        {10, 10, 3, Usage::PerVertexIndex},
        {3, 10, 3, Usage::PerVertex},
        {9, 10, 3, Usage::PerVertex},
        {2, 10, 3, Usage::None},
        {3, 3, 3, Usage::PerVertex},
        // No face of three or more vertices.
        {2, 0, 2, Usage::PerVertex},
        {1, 0, 2, Usage::PerVertexIndex},
        // Lengths past 32 bits are not cut down.
        {(1ull << 32) + 1, 8, 24, Usage::PerVertex},
    };
    for (Case const& c : cases)
        EXPECT_EQ(chooseUsage(c.n, c.v, c.f), c.usage) << c.n << " " << c.v << " " << c.f;
    EXPECT_STREQ(usageText(Usage::None), "none");
    EXPECT_STREQ(usageText(Usage::ExplicitIndices), "explicit indices");
    EXPECT_STREQ(usageText(Usage::PerVertexIndex), "per vertex index");
    EXPECT_STREQ(usageText(Usage::PerVertex), "per vertex");
    // A value outside the names above still gets a readable text.
    EXPECT_STREQ(usageText(static_cast<Usage>(7)), "none");
}

TEST(MeshPointGatherer, LooksPointsUpAndGrowsTheBoxFromTheOrigin)
{
    VtArray<int> const indices{1, -1, 7, 0};
    VtArray<GfVec3f> const points{GfVec3f(5.0f, 1.0f, -2.0f), GfVec3f(10.0f, 2.0f, -3.0f)};
    // Sized beforehand, because the gatherer writes straight into this buffer at the slot it is
    // given.
    std::vector<tq::math::Pos3f> out(6);
    MeshBounds bounds = {0, 0, 0, 0, 0, 0};
    CornerPointGatherer gather(indices, points, out.data(), bounds);
    // The first argument is the output slot, the second the face-vertex position whose index is
    // looked up.
    gather.copyCornerPoint(0, 0); // point 1
    gather.copyCornerPoint(1, 1); // -1: the origin
    gather.copyCornerPoint(2, 2); // 7: past the points
    gather.copyCornerPoint(3, 3); // point 0
    gather.copyCornerPoint(4, 3); // the same corner again
    gather.copyCornerPoint(5, 5); // past the indices: point 5, none
    float const expected[6][3] = {{10, 2, -3}, {0, 0, 0}, {0, 0, 0}, {5, 1, -2}, {5, 1, -2}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(out[i][a], expected[i][a]) << i << " " << a;
    // Minimum x, y, z, then maximum x, y, z. The box starts as a point at the origin and can just
    // grow, so the maximum z stays 0 although both points lie below it.
    double const box[6] = {0, 0, -3, 10, 2, 0};
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(bounds[a], box[a]) << a;

    // Past the end of the index list the position is the point index.
    VtArray<int> const shortIndices{0};
    std::vector<tq::math::Pos3f> two(2);
    CornerPointGatherer tail(shortIndices, points, two.data(), bounds);
    // Position 1 has no entry in the one-element list, so point 1 is taken, whose x is 10.
    tail.copyCornerPoint(1, 1);
    EXPECT_EQ(two[1][0], 10.0f);
}

TEST(MeshPointGatherer, NanEntersTheMinimumOnlyAndLeavesItAgain)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    VtArray<int> const indices{0, 1, 2};
    VtArray<GfVec3f> const points{GfVec3f(-5.0f, 0.0f, 0.0f), GfVec3f(nan, 0.0f, 0.0f), GfVec3f(3.0f, 0.0f, 0.0f)};
    std::vector<tq::math::Pos3f> out(3);
    MeshBounds bounds = {0, 0, 0, 0, 0, 0};
    CornerPointGatherer gather(indices, points, out.data(), bounds);
    // The minimum of x runs -5, NaN, 3. Comparisons with NaN are false, so the minimum takes the
    // new value unless the old one is provably smaller, and the -5 is forgotten. The maximum
    // changes just when the new value is provably larger, so it goes 0, 0, 3.
    gather.copyCornerPoint(0, 0);
    EXPECT_EQ(bounds[0], -5.0);
    gather.copyCornerPoint(1, 1);
    EXPECT_TRUE(std::isnan(bounds[0]));
    EXPECT_EQ(bounds[3], 0.0);
    gather.copyCornerPoint(2, 2);
    EXPECT_EQ(bounds[0], 3.0);
    EXPECT_EQ(bounds[3], 3.0);
    EXPECT_TRUE(std::isnan(out[1][0]));
}

TEST(MeshTopology, TooFewPointsIsAStrictErrorAndNeverForNone)
{
    struct Case {
        std::uint64_t used;
        std::uint64_t have;
        bool said;
    };
    // An error needs some points, but fewer than are used. With 0 points at all the function stays
    // silent and returns false, as it does when the counts are equal.
    Case const cases[] = {{10, 9, true}, {10, 10, false}, {10, 0, false}, {0, 5, false}, {10, 11, false}};
    for (Case const& c : cases) {
        // A capture per case keeps an error logged by the first one out of the later counts.
        tq_test::LogCapture log;
        EXPECT_EQ(tq::quelt_sdk::reportTooFewPoints(tq::String("/World/M"), c.used, c.have), c.said) << c.have;
        EXPECT_EQ(log.has(tq::LogType::Error, "USD: Too few points in mesh '/World/M': need 10, have 9"), c.said);
        EXPECT_EQ(log.count(tq::LogType::Error), c.said ? 1u : 0u);
    }
}

} // namespace
