// Height maps as triangle grids and the exact welding of repeated points.

#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/height_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;

// Copies values row by row into a fresh w x h map, so entry y * w + x is texel (x, y): in a 3 x 2
// map, index 5 is (2, 1). values must not hold more than w * h entries. A failed ASSERT_TRUE
// leaves only this function, and the calling test goes on.
void fill(HeightMap& map, std::uint32_t w, std::uint32_t h, std::vector<float> const& values)
{
    ASSERT_TRUE(map.heights.create(uint2{w, h}));
    for (std::size_t i = 0; i < values.size(); ++i)
        map.heights.data[i] = values[i];
}

// Output arrays for HeightmapToMesh. They live as long as the Mesh, so whatever they held before a
// build is still there when the call starts.
struct Mesh {
    Vector<float3, true> positions, normals;
    Vector<float4, true> tangents;
    Vector<float2, true> uvs;
    Vector<uint3, true> triangles;
    bool build(HeightMap const& map)
    {
        return Geometry::HeightmapToMesh(positions, normals, tangents, uvs, triangles, map, false);
    }
};

TEST(HeightMap, Lookups)
{
    HeightMap map;
    fill(map, 3, 2, {0, 1, 2, 10, 11, 12});
    EXPECT_EQ(map.getValue(2, 1), 12.f);
    // Each coordinate is clamped on its own to the nearest edge: (3, 1) becomes (2, 1) and reads
    // 12, (1, -5) becomes (1, 0) and reads 1.
    EXPECT_EQ(map.atClampledNearest(-1, 0), 0.f);
    EXPECT_EQ(map.atClampledNearest(3, 1), 12.f);
    EXPECT_EQ(map.atClampledNearest(1, -5), 1.f);
    EXPECT_EQ(map.atClampledNearest(1, 7), 11.f);
    EXPECT_EQ(map.bilineal(0.f, 0.f), 0.f);
    // (1, 1) wraps to texel (0, 0) and interpolates toward (1, 1) with
    // weights 1.
    EXPECT_EQ(map.bilineal(1.f, 1.f), 11.f);
    EXPECT_EQ(map.atClampledBilineal(0, 0), 0.f);
}

TEST(HeightmapToMesh, ThreeByTwoGrid)
{
    HeightMap map;
    fill(map, 3, 2, {0.f, 0.5f, 1.f, 0.f, 0.5f, 1.f}); // a slope rising along +x
    Mesh m;
    ASSERT_TRUE(m.build(map));
    ASSERT_EQ(m.positions.size, 6u);
    ASSERT_EQ(m.normals.size, 6u);
    ASSERT_EQ(m.tangents.size, 6u);
    ASSERT_EQ(m.uvs.size, 6u);
    ASSERT_EQ(m.triangles.size, 4u);

    // The grid spans one unit centred on the origin: x = column / (W - 1) - 0.5, while y falls
    // from 0.5 in row 0 to -0.5 in the last row. The uvs follow as x + 0.5 and y + 0.5, so row 0
    // has v = 1.
    float const xs[3] = {-0.5f, 0.f, 0.5f};
    float const ys[2] = {0.5f, -0.5f};
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(m.positions[k].x, xs[k % 3]);
        EXPECT_EQ(m.positions[k].y, ys[k / 3]);
        EXPECT_EQ(m.positions[k].z, map.heights.data[k]);
        EXPECT_EQ(m.uvs[k].x, (k % 3) * 0.5f);
        EXPECT_EQ(m.uvs[k].y, k < 3 ? 1.f : 0.f);
    }
    // Two triangles per cell, 2 * 1 * 2 = 4 here, split along the diagonal from the cell's upper
    // right to its lower left corner. Both wind clockwise seen from +z, so the order of the
    // indices matters too.
    std::uint32_t const tris[4][3] = {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}, {2, 5, 4}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.triangles[i].x, tris[i][0]);
        EXPECT_EQ(m.triangles[i].y, tris[i][1]);
        EXPECT_EQ(m.triangles[i].z, tris[i][2]);
    }
    // Normals: the central slope of the middle column is (0 - 1) · 2 · 0.5
    // = -1 along x; the border columns see half of it.
    float const nx[3] = {-0.5f, -1.f, -0.5f};
    for (std::uint32_t k = 0; k < 6; ++k) {
        // The expected normal is (nx, 0, 1) normalised: nx = -1 gives about (-0.707, 0, 0.707), nx
        // = -0.5 about (-0.447, 0, 0.894). y is exactly zero because both rows hold the same
        // heights.
        float const len = std::sqrt(nx[k % 3] * nx[k % 3] + 1.f);
        EXPECT_NEAR(m.normals[k].x, nx[k % 3] / len, 1e-6f) << k;
        EXPECT_EQ(m.normals[k].y, 0.f) << k;
        EXPECT_NEAR(m.normals[k].z, 1.f / len, 1e-6f) << k;
    }
    // Tangents: the edge to the next column scaled by (W - 1); the last
    // column and the last row repeat their left and upper neighbours.
    float4 const first{0.5f * 2, 0, 0.5f * 2, 0};
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(m.tangents[k].x, first.x) << k;
        EXPECT_EQ(m.tangents[k].y, 0.f) << k;
        EXPECT_EQ(m.tangents[k].z, first.z) << k;
        EXPECT_EQ(m.tangents[k].w, 0.f) << k;
    }
}

TEST(HeightmapToMesh, TangentsOfLastRowAndColumnCopyTheirNeighbours)
{
    HeightMap map;
    // Rows with different slopes tell a copied tangent from a computed one: row 2's own step in
    // column 1 would give (12 - 4) * 2 = 16, whereas the copy from row 1 gives 8.
    fill(map, 3, 3, {0, 1, 3, 0, 2, 6, 0, 4, 12});
    Mesh m;
    ASSERT_TRUE(m.build(map));
    for (std::uint32_t j = 0; j < 3; ++j) {
        // Row 2 has no row below it and maps to row 1. Column 1 is the last with a right
        // neighbour, so src + 1 is the source for column 2.
        std::uint32_t const src = std::min(j, 1u) * 3;
        EXPECT_EQ(m.tangents[j * 3 + 2].z, m.tangents[src + 1].z) << j;
        EXPECT_EQ(m.tangents[j * 3 + 0].z, m.tangents[src + 0].z) << j;
    }
    EXPECT_EQ(m.tangents[0].z, 2.f);      // (1 - 0) · 2
    EXPECT_EQ(m.tangents[4].z, 8.f);      // (6 - 2) · 2
    EXPECT_EQ(m.tangents[7].z, 8.f);      // row 2 repeats row 1
    EXPECT_EQ(m.tangents[8].z, 8.f);      // and its last column
}

TEST(HeightmapToMesh, MapsWithoutCellsGiveEmptyArrays)
{
    // A cell needs two columns and two rows, and each of these sizes falls short in at least one
    // direction. Sizes with a zero must still pass create; their fill loop runs zero times.
    for (uint2 size : {uint2{1, 5}, uint2{5, 1}, uint2{1, 1}, uint2{0, 0}, uint2{0, 3}}) {
        HeightMap map;
        ASSERT_TRUE(map.heights.create(size));
        for (std::uint32_t i = 0; i < size.x * size.y; ++i)
            map.heights.data[i] = 1.f;
        Mesh m;
        // Left-over content from an earlier build must not survive.
        ASSERT_TRUE(m.positions.create(4) && m.triangles.create(2) && m.tangents.create(4));
        // The false result has to come with emptied arrays, not with the 4 positions and 2
        // triangles created above.
        EXPECT_FALSE(m.build(map)) << size.x << " x " << size.y;
        EXPECT_EQ(m.positions.size, 0u);
        EXPECT_EQ(m.normals.size, 0u);
        EXPECT_EQ(m.tangents.size, 0u);
        EXPECT_EQ(m.uvs.size, 0u);
        EXPECT_EQ(m.triangles.size, 0u);
    }
}

// Compares bytes because == is false for NaN against itself. It is stricter than == for zeros: -0
// and +0 count as different.
bool sameBits(float3 a, float3 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Feeds a std::vector to SearchRepeatedPoints and keeps both outputs: unique holds the welded
// points, and remap[i] is the index in unique of input point i.
struct Weld {
    Vector<std::uint32_t, true> remap;
    Vector<float3, true> unique;
    bool run(std::vector<float3> const& pts)
    {
        Vector<float3, true> points;
        if (!points.create(pts.size()))
            return false;
        for (std::size_t i = 0; i < pts.size(); ++i)
            points[i] = pts[i];
        return Geometry::SearchRepeatedPoints(remap, unique, points);
    }
};

TEST(SearchRepeatedPoints, ExampleAndExactness)
{
    Weld w;
    ASSERT_TRUE(w.run({{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}));
    // unique comes out sorted rather than in input order, so (0, 0, 0) gets index 0 although it
    // was passed second.
    ASSERT_EQ(w.unique.size, 2u);
    EXPECT_TRUE(sameBits(w.unique[0], float3{0, 0, 0}));
    EXPECT_TRUE(sameBits(w.unique[1], float3{1, 0, 0}));
    ASSERT_EQ(w.remap.size, 3u);
    EXPECT_EQ(w.remap[0], 1u);
    EXPECT_EQ(w.remap[1], 0u);
    EXPECT_EQ(w.remap[2], 1u);

    // One unit in the last place apart: two points. -0 and +0 weld.
    float const up = std::nextafter(1.f, 2.f);
    ASSERT_TRUE(w.run({{1, 2, 3}, {1, 2, std::nextafter(3.f, 4.f)}, {up, 2, 3}, {0.f, 5, 5}, {-0.f, 5, 5}}));
    // The three points near (1, 2, 3) stay apart and the two zeros merge: 3 + 1 = 4.
    EXPECT_EQ(w.unique.size, 4u);
    EXPECT_EQ(w.remap[3], w.remap[4]);

    // Nothing to weld: both outputs empty.
    ASSERT_TRUE(w.run({}));
    // w still held five remap entries and four points from the run before, so this also checks
    // that old results are dropped.
    EXPECT_EQ(w.remap.size, 0u);
    EXPECT_EQ(w.unique.size, 0u);
}

TEST(SearchRepeatedPoints, NonFinitePointsComeLastEachOnItsOwn)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    Weld w;
    ASSERT_TRUE(w.run({{nan, 0, 0}, {1, 1, 1}, {nan, 0, 0}, {inf, 0, 0}, {1, 1, 1}, {0, 0, 0}, {inf, 0, 0}}));
    // Two finite points plus four non-finite entries. The repeated infinite point is not welded
    // either, although inf == inf holds.
    ASSERT_EQ(w.unique.size, 6u);
    EXPECT_TRUE(sameBits(w.unique[0], float3{0, 0, 0}));
    EXPECT_TRUE(sameBits(w.unique[1], float3{1, 1, 1}));
    // In their input order after the finite ones.
    EXPECT_EQ(w.remap[0], 2u);
    EXPECT_EQ(w.remap[2], 3u);
    EXPECT_EQ(w.remap[3], 4u);
    EXPECT_EQ(w.remap[6], 5u);
    EXPECT_EQ(w.remap[1], w.remap[4]);
}

TEST(SearchRepeatedPoints, RandomSetsWithDuplicatesAndNaNs)
{
    std::mt19937 rng(5);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t n : {1u, 2u, 17u, 1000u, 200000u}) {
        std::vector<float3> pts(n);
        // The ranges allow at most 10 * 10 * 3 = 300 different finite points, so 200000 inputs
        // must collapse heavily.
        std::uniform_int_distribution<int> coarse(0, 9);
        for (std::size_t i = 0; i < n; ++i) {
            // Few distinct values so that many points repeat.
            pts[i] = float3{coarse(rng) * 0.1f, coarse(rng) * 0.25f, float(coarse(rng) % 3)};
            if (rng() % 50 == 0)
                pts[i].y = nan;
        }
        Weld w;
        ASSERT_TRUE(w.run(pts));
        ASSERT_EQ(w.remap.size, n);
        std::size_t nonFinite = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The bound is asserted first because the next line indexes unique with this value.
            // Matching bits for every i show that following remap restores the input, NaN points
            // included.
            ASSERT_LT(w.remap[i], w.unique.size);
            ASSERT_TRUE(sameBits(w.unique[w.remap[i]], pts[i])) << i;
            // Each NaN point keeps an entry of its own, so counting them in the input gives the
            // length of the tail of unique.
            nonFinite += std::isnan(pts[i].y);
        }
        // Finite points sorted strictly, then one entry per NaN point.
        std::size_t const finite = w.unique.size - nonFinite;
        for (std::size_t u = 1; u < finite; ++u) {
            float3 const a = w.unique[u - 1];
            float3 const b = w.unique[u];
            // A strict comparison catches duplicates as well as disorder, since two equal
            // neighbours would fail it.
            bool const less = a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)));
            ASSERT_TRUE(less) << u;
        }
        for (std::size_t u = finite; u < w.unique.size; ++u)
            ASSERT_TRUE(std::isnan(w.unique[u].y));
    }
}

} // namespace
