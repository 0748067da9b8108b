// The display of tangent frames, switched on while the normals switch reads
// "true" (only "1" turns a switch on): three rods per element along the
// tangent, bitangent and normal, from a point inside the element, whatever
// the mesh's vertex normals and "flipNormals" say.

#include "tests/engine/switches/draw_markers_fixture.h"

#include <cstdlib>

namespace markers_test {
namespace {

std::vector<float3> const squarePoints = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};

double3 direction(Rod const& rod, double s)
{
    return double3{(rod.to.x - rod.from.x) / s, (rod.to.y - rod.from.y) / s, (rod.to.z - rod.from.z) / s};
}

TEST_F(Markers, OnlyTheExactValueSwitches)
{
    EXPECT_FALSE(tq::quelt::drawNormals());
    EXPECT_TRUE(tq::quelt::drawTangentFrames());
    EXPECT_TRUE(tq::quelt::drawNormalsOrTangentFrames());
}

TEST_F(Markers, TriangleFramesFollowTheMeshTangentAndIgnoreFlipping)
{
    double const h = std::sqrt(2.0) / 4.0;
    double3 const base{h * 2.0, h * 2.0, 0.0}; // (1 - √2/2) p0 + √2/4 (p1 + p2), p0 at the origin
    double const s = 0.25 * 2.0;               // a quarter of the edge p0-p1
    for (bool flipped : {false, true}) {
        SetUp();
        // No vertex normals: frames need none.
        Mesh* mesh = addMesh("tri", {{0, 1, 2, 2}}, squarePoints, {}, translation(0, 0, 5), 700);
        fill(mesh->tangents, std::vector<tq::quelt::float4>(4, tq::quelt::float4{1, 0, 0, 1}));
        mesh->state.uvChannels = 1;
        mesh->node.findInput("flipNormals").set(flipped);
        scene->drawNormalsOrTangentFrameMarkers();

        std::vector<Rod> const found = rods();
        ASSERT_EQ(found.size(), 3u);
        struct Expected {
            std::uint64_t id;
            char const* colour;
            double3 axis;
        };
        Expected const expected[3] = {
            {701, "__r__mat__", {1, 0, 0}},  // tangent
            {702, "__g__mat__", {0, -1, 0}}, // bitangent = tangent x normal
            {703, "__b__mat__", {0, 0, 1}},  // normal, never flipped
        };
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(found[r].id, expected[r].id);
            EXPECT_EQ(found[r].colour, expected[r].colour);
            expectNear(found[r].from, double3{base.x, base.y, 5.0}, "base", 1e-5);
            expectNear(direction(found[r], s), expected[r].axis, expected[r].colour, 1e-4);
            EXPECT_NEAR(found[r].across, s, 1e-5);
        }
    }
}

TEST_F(Markers, DegenerateTriangleStandsOnTheZAxis)
{
    addMesh("line", {{0, 1, 2, 2}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, Matrix4d::identity(), 10);
    scene->drawNormalsOrTangentFrameMarkers();
    std::vector<Rod> const found = rods();
    ASSERT_EQ(found.size(), 3u);
    double const s = 0.25;
    expectNear(direction(found[2], s), double3{0, 0, 1}, "normal of a degenerate triangle", 1e-4);
    // The other two are a frame around it.
    for (int r = 0; r < 2; ++r) {
        double3 const d = direction(found[r], s);
        EXPECT_NEAR(d.z, 0.0, 1e-4);
        EXPECT_NEAR(d.x * d.x + d.y * d.y, 1.0, 1e-4);
    }
}

TEST_F(Markers, QuadFramesStandAtTheCentre)
{
    addMesh("quad", {{0, 1, 3, 2}}, squarePoints, {}, Matrix4d::identity(), 90);
    scene->drawNormalsOrTangentFrameMarkers();
    std::vector<Rod> const found = rods();
    // Three rods per element, quads included.
    ASSERT_EQ(found.size(), 3u);
    // A quarter of the largest distance among the points at (0, 0), (1, 0)
    // and (0, 1): the diagonal from (2, 0, 0) to (0, 2, 0).
    double const s = 0.25 * std::sqrt(8.0);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(found[r].id, 91u + r);
        expectNear(found[r].from, double3{1, 1, 0}, "quad centre", 1e-5);
        EXPECT_NEAR(found[r].across, s, 1e-5);
    }
    expectNear(direction(found[2], s), double3{0, 0, 1}, "quad normal", 1e-4);
}

} // namespace
} // namespace markers_test

int main(int argc, char** argv)
{
    setenv("QUELT_DRAW_NORMALS", "true", 1);
    setenv("QUELT_DRAW_TANGENT_FRAMES", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
