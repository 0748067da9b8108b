// The display of vertex normals: one rod per corner from the vertex along its
// normal, coloured by corner, with ids following the chosen mesh instance's;
// the mesh it draws, flipped normals, short normal arrays, and one set of
// rods however often the scene is prepared.

#include "tests/engine/switches/draw_markers_fixture.h"

#include "engine/base/material.h"

#include <cstdlib>
#include <set>

namespace markers_test {
namespace {

// Two triangles in the xy plane; two normals lie along ±y, where the usual
// reference axis would give no frame at all.
std::vector<float3> const quadPoints = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
std::vector<float3> const quadNormals = {{0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}};
std::vector<uint4> const twoTriangles = {{0, 1, 2, 2}, {1, 3, 2, 2}};
// 0.1 x half the diagonal of the box (0, 0, 0)-(2, 2, 0).
double const rodLength = 0.1 * 0.5 * std::sqrt(8.0);

double3 point(std::uint32_t v)
{
    return double3{quadPoints[v].x, quadPoints[v].y, quadPoints[v].z};
}
double3 normal(std::uint32_t v, double sign = 1.0)
{
    return double3{sign * quadNormals[v].x, sign * quadNormals[v].y, sign * quadNormals[v].z};
}

TEST_F(Markers, SwitchesAsSet)
{
    EXPECT_TRUE(tq::quelt::drawNormals());
    EXPECT_FALSE(tq::quelt::drawTangentFrames());
}

TEST_F(Markers, OneRodPerTriangleCornerAlongItsNormal)
{
    for (bool flipped : {false, true}) {
        SetUp();
        Matrix4d const placement = translation(1, 2, 3);
        Mesh* mesh = addMesh("box", twoTriangles, quadPoints, quadNormals, placement, 1000);
        mesh->node.findInput("flipNormals").set(flipped);
        scene->drawNormalsOrTangentFrameMarkers();

        std::vector<Rod> const found = rods();
        ASSERT_EQ(found.size(), 6u) << "flipped " << flipped;
        char const* const colours[3] = {"__r__mat__", "__g__mat__", "__b__mat__"};
        for (std::size_t r = 0; r < found.size(); ++r) {
            std::size_t const e = r / 3;
            std::size_t const k = r % 3;
            std::uint32_t const v = (&twoTriangles[e].x)[k];
            std::string const what = "rod " + std::to_string(r) + (flipped ? " flipped" : "");
            EXPECT_EQ(found[r].id, 1000 + 3 * e + k + 1) << what;
            EXPECT_EQ(found[r].colour, colours[k]) << what;
            expectNear(found[r].from, apply(placement, point(v)), what.c_str());
            expectNear(found[r].to, apply(placement, along(point(v), normal(v, flipped ? -1 : 1), rodLength)),
                       what.c_str());
            // A uniform scale of s around the axis: the rod is 0.03 s thick.
            EXPECT_NEAR(found[r].across, rodLength, 1e-9) << what;
        }
    }
}

TEST_F(Markers, QuadsGetFourCornersTheFourthYellow)
{
    addMesh("quad", {{0, 1, 3, 2}}, quadPoints, quadNormals, Matrix4d::identity(), 50);
    scene->drawNormalsOrTangentFrameMarkers();
    std::vector<Rod> const found = rods();
    ASSERT_EQ(found.size(), 4u);
    char const* const colours[4] = {"__r__mat__", "__g__mat__", "__b__mat__", "__y__mat__"};
    std::uint32_t const corners[4] = {0, 1, 3, 2};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(found[k].id, 50 + k + 1);
        EXPECT_EQ(found[k].colour, colours[k]);
        expectNear(found[k].to, along(point(corners[k]), normal(corners[k]), rodLength), "quad corner");
    }

    // The marker materials are lambert nodes of the engine's scene copy with
    // the colours of their names.
    Node const yellow(scene->sdkScene.findNode(String("__y__mat__")));
    ASSERT_FALSE(yellow.isNull());
    EXPECT_TRUE(yellow.isTypeOf(String("lambert")));
    tq::math::Rgbad const c = yellow.findInput("reflectance").asRgba();
    EXPECT_EQ(c[0], 0.6);
    EXPECT_EQ(c[1], 0.6);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(c[3], 1.0);
}

TEST_F(Markers, TheFirstMeshWithNormalsIsDrawn)
{
    // Not a mesh, then a mesh without normals, then a mesh of a derived type.
    Mesh* notMesh = addMesh("plate", twoTriangles, quadPoints, quadNormals, Matrix4d::identity(), 10, "disk");
    (void)notMesh;
    addMesh("bare", twoTriangles, quadPoints, {}, Matrix4d::identity(), 20);
    addMesh("drawn", twoTriangles, quadPoints, quadNormals, Matrix4d::identity(), 30, "subMesh");
    addMesh("later", twoTriangles, quadPoints, quadNormals, Matrix4d::identity(), 40);
    scene->drawNormalsOrTangentFrameMarkers();
    std::vector<Rod> const found = rods();
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found.front().id, 31u);
    EXPECT_EQ(found.back().id, 36u);
}

TEST_F(Markers, CornersWithoutPositionOrNormalGetNoRod)
{
    // Normals for vertices 0 and 1 only, and a triangle naming point 7 of 4.
    addMesh("short", {{0, 1, 2, 2}, {1, 3, 2, 2}, {0, 1, 7, 7}}, quadPoints, {{0, 0, 1}, {0, 1, 0}},
            Matrix4d::identity(), 100);
    scene->drawNormalsOrTangentFrameMarkers();
    std::set<std::uint64_t> ids;
    for (Rod const& rod : rods())
        ids.insert(rod.id);
    EXPECT_EQ(ids, (std::set<std::uint64_t>{101, 102, 104, 107, 108}));
}

TEST_F(Markers, EachStructuralPreparationShowsOneSet)
{
    Mesh* mesh = addMesh("box", twoTriangles, quadPoints, quadNormals, translation(0, 0, 1), 1000);
    mesh->valid = true;
    std::uint64_t const nodes = scene->sdkScene.nodeCount();

    tq::quelt::UpdateFlags structural{};
    structural.xforms = true;
    tq::quelt::UpdateFlags geometry{};
    geometry.geometry = true;
    tq::quelt::UpdateFlags cameraOnly{};
    cameraOnly.camera = true;
    for (tq::quelt::UpdateFlags const& flags : {structural, geometry, structural, cameraOnly}) {
        bool rebuild = false;
        scene->prepareToRender(flags, rebuild);
        EXPECT_EQ(rods().size(), 6u);
    }
    // The four material nodes are made once and found afterwards.
    EXPECT_EQ(scene->sdkScene.nodeCount(), nodes + 4);
    // The mesh instance and its rods: nothing else was added.
    EXPECT_EQ(scene->instances.size, tq::quelt::reservedInstanceSlots + 1 + 6);
}

TEST_F(Markers, NoMeshNoRods)
{
    addMesh("plate", twoTriangles, quadPoints, quadNormals, Matrix4d::identity(), 10, "disk");
    addMesh("empty", {}, quadPoints, quadNormals, Matrix4d::identity(), 20);
    scene->drawNormalsOrTangentFrameMarkers();
    EXPECT_TRUE(rods().empty());
}

} // namespace
} // namespace markers_test

int main(int argc, char** argv)
{
    // Before anything reads them: the switches are read once per process.
    setenv("QUELT_DRAW_NORMALS", "1", 1);
    unsetenv("QUELT_DRAW_TANGENT_FRAMES");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
