// The grid surface: its grid read from a "gridSurface" node's image, the
// updates that read the image again or not, the maps it refuses, and hits
// on its Embree grid.

#include "engine/base/hit_point.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/grid_surface.h"
#include "engine/materials/material_lambert.h"
#include "tests/engine/geometry/surface_tracer.h"
#include "tests/engine/geometry_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "core/containers/small_vector_math.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using geometry_test::SurfaceTracer;
using tq::String;

// A test writes a small image with writeImage, points a node at it with terrain and hands that
// node to a GridSurface. Every test gets its own directory, so equal file names don't collide.
class GridSurfaceTest : public geometry_test::GeometryScene {
protected:
    // Texels go row by row with the channels of a texel side by side. The vector must hold width ·
    // height · channels values, since the writer reads that many through a bare pointer. Float
    // storage keeps values above 1. The path is returned even after a failure, which is already
    // recorded.
    std::string writeImage(std::string const& name, int width, int height, int channels,
                           std::vector<float> const& texels)
    {
        std::string const path = dir.file(name + ".exr");
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out);
        // EXPECT doesn't end the function, so the null pointer has to be caught before it is used.
        if (!out)
            return path;
        OIIO::ImageSpec const spec(width, height, channels, OIIO::TypeDesc::FLOAT);
        EXPECT_TRUE(out->open(path, spec));
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, texels.data()));
        // Closed before returning, so the file is complete when the grid reads it.
        out->close();
        return path;
    }

    // The two heights take effect only in mode "minmax"; with any other mode the samples
    // themselves are the heights, whatever range is given.
    tq::quelt_sdk::Node terrain(std::string const& path, char const* mode, double low, double high)
    {
        tq::quelt_sdk::Node node = make("gridSurface", "terrain");
        EXPECT_TRUE(node.setPath(String(path.c_str())));
        EXPECT_TRUE(node.input(String("mode")).set(mode));
        EXPECT_TRUE(node.input(String("minHeight")).set(low));
        EXPECT_TRUE(node.input(String("maxHeight")).set(high));
        return node;
    }

    tq_test::TempDir const dir{"grid-surface"};
    MaterialShadow material;
};

TEST_F(GridSurfaceTest, TwoByTwoImageGivesTheCornersOfTheUnitSquare)
{
    // Four different values, so a swapped row or column shows. All are exact in binary and allow
    // comparison without a tolerance.
    std::string const path = writeImage("corners", 2, 2, 1, {0.25f, 0.5f, 0.75f, 1.f});
    GridSurface grid;
    EXPECT_TRUE(grid.createOrUpdate(terrain(path, "raw", 0.0, 1.0)));
    EXPECT_TRUE(grid.valid);
    ASSERT_EQ(grid.vertices.size, 4u);
    EXPECT_EQ(grid.normals.size, 4u);
    EXPECT_EQ(grid.width, 2u);
    EXPECT_EQ(grid.height, 2u);
    // Row 0 at y = +0.5, columns towards +x.
    float3 const expected[4] = {{-0.5f, 0.5f, 0.25f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.75f}, {0.5f, -0.5f, 1.f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid.vertices[i].x, expected[i].x) << i;
        EXPECT_EQ(grid.vertices[i].y, expected[i].y) << i;
        EXPECT_EQ(grid.vertices[i].z, expected[i].z) << i;
    }
    // The box spans the unit square in x and y, but in z only the heights that occur: from 0.25,
    // not from the minHeight of 0.
    EXPECT_EQ(grid.bounds.min.x, -0.5f);
    EXPECT_EQ(grid.bounds.min.y, -0.5f);
    EXPECT_EQ(grid.bounds.min.z, 0.25f);
    EXPECT_EQ(grid.bounds.max.x, 0.5f);
    EXPECT_EQ(grid.bounds.max.y, 0.5f);
    EXPECT_EQ(grid.bounds.max.z, 1.f);
}

TEST_F(GridSurfaceTest, HeightMappingFollowsTheModeExactly)
{
    // White, black, a grey of mean 0.4 and an over-bright texel of mean 3.
    std::string const path = writeImage("modes", 2, 2, 3, {1, 1, 1, 0, 0, 0, 0.2f, 0.4f, 0.6f, 3, 3, 3});
    // The height is the mean of the three channels. "minmax" limits it to 1 and maps it onto the
    // range 0 to 0.01: mean 0.4 gives 0.004, and mean 3 gives 0.01 just like white.
    struct Case {
        char const* mode;
        float z[4];
    } const cases[] = {
        {"minmax", {0.01f, 0.f, 0.004f, 0.01f}},
        // Only the exact spelling maps: any other is the raw mean.
        {"minMax", {1.f, 0.f, 0.4f, 3.f}},
        {"", {1.f, 0.f, 0.4f, 3.f}},
    };
    for (Case const& c : cases) {
        GridSurface grid;
        ASSERT_TRUE(grid.createOrUpdate(terrain(path, c.mode, 0.0, 0.01)));
        ASSERT_EQ(grid.vertices.size, 4u) << c.mode;
        // The mean of 0.2, 0.4 and 0.6 isn't exact in float, hence a small tolerance.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(grid.vertices[i].z, c.z[i], 1e-7f) << c.mode << " texel " << i;
    }
}

TEST_F(GridSurfaceTest, OnlyANewOrChangedNodeReadsTheImageAgain)
{
    std::string const path = writeImage("edited", 2, 2, 1, {0.f, 0.f, 0.f, 0.f});
    tq::quelt_sdk::Node node = terrain(path, "raw", 0.0, 1.0);
    GridSurface grid;
    ASSERT_TRUE(grid.createOrUpdate(node));
    ASSERT_EQ(grid.vertices.size, 4u);
    // Replaces the file under the same path while the grid still holds zeros. From here on a
    // height of 0 means the image wasn't read again, and 2 means it was.
    writeImage("edited", 2, 2, 1, {2.f, 2.f, 2.f, 2.f});

    // Marks the node as unchanged, the state in which an update leaves the grid alone.
    node.setDirty(false);
    // Set by hand to a value that a real read would overwrite, so the result below can only be the
    // stored one.
    grid.valid = false;
    grid.embreeDirty = false;
    EXPECT_FALSE(grid.createOrUpdate(node)); // the stored validity, nothing read
    EXPECT_EQ(grid.vertices[3].z, 0.f);
    EXPECT_FALSE(grid.embreeDirty);

    // Setting an input marks the node as changed. In raw mode the maximum height doesn't affect
    // the samples, so the 2 found below must come from the image.
    ASSERT_TRUE(node.input(String("maxHeight")).set(2.0));
    EXPECT_TRUE(grid.createOrUpdate(node));
    EXPECT_EQ(grid.vertices[3].z, 2.f);
    EXPECT_EQ(grid.bounds.max.z, 2.f);
    // Embree's copy shares the replaced vertices: it has to be set up again.
    EXPECT_TRUE(grid.embreeDirty);

    // A path that names no file any more keeps the grid as it was.
    ASSERT_TRUE(node.setPath(String(dir.file("gone.exr").c_str())));
    // The update still succeeds although nothing could be loaded. This holds for a grid that was
    // built before; a new one stays empty, as the next test shows.
    EXPECT_TRUE(grid.createOrUpdate(node));
    EXPECT_EQ(grid.vertices.size, 4u);
    EXPECT_EQ(grid.vertices[3].z, 2.f);
}

TEST_F(GridSurfaceTest, MapsThatBuildNoGridLeaveAValidEmptySurface)
{
    std::string const garbage = dir.file("garbage.exr");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is used.
    std::ofstream(garbage) << "not an image";
    struct Case {
        char const* what;
        std::string path;
    } const cases[] = {
        {"missing file", dir.file("missing.exr")},
        {"unreadable image", garbage},
        {"single row", writeImage("row", 3, 1, 1, {0.f, 1.f, 2.f})},
    };
    // The single row is readable, but a grid needs at least two samples along each side to span a
    // cell.
    for (Case const& c : cases) {
        GridSurface grid;
        EXPECT_TRUE(grid.createOrUpdate(terrain(c.path, "raw", 0.0, 1.0))) << c.what;
        EXPECT_TRUE(grid.valid) << c.what;
        EXPECT_EQ(grid.vertices.size, 0u) << c.what;
        EXPECT_EQ(grid.width * grid.height, 0u) << c.what;
        // An empty surface must still be placeable in a scene. The ray runs down the middle of the
        // unit square, where any grid would be hit.
        SurfaceTracer tracer;
        tracer.place(grid);
        EXPECT_FALSE(SurfaceTracer::hit(tracer.trace(float3{0, 0, 5}, float3{0, 0, -1}))) << c.what;
    }
}

TEST_F(GridSurfaceTest, AMapWiderThanAnEmbreeGridIsRefusedWithAWarning)
{
    // One sample more than a side may have: 32767 + 1 = 32768.
    int const wide = int(GridSurface::maxGridSide) + 1;
    // Only the width is over the limit; two rows keep the image down to 65536 texels.
    std::string const path = writeImage("wide", wide, 2, 1, std::vector<float>(std::size_t(wide) * 2, 0.5f));
    GridSurface grid;
    // Capturing begins after the image is written and before the update, so the count covers the
    // messages of building this grid.
    tq_test::LogCapture const log;
    EXPECT_TRUE(grid.createOrUpdate(terrain(path, "raw", 0.0, 1.0)));
    EXPECT_TRUE(grid.valid);
    EXPECT_EQ(grid.vertices.size, 0u);
    EXPECT_EQ(grid.width, 0u);
    EXPECT_EQ(log.count(tq::LogType::Warning), 1u);
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "Grid surface 'terrain' builds no grid: its height map of "
                                                   "32768 x 2 samples exceeds the 32767 samples per side a grid "
                                                   "can take."));
    SurfaceTracer tracer;
    tracer.place(grid);
    EXPECT_FALSE(SurfaceTracer::hit(tracer.trace(float3{0, 0, 5}, float3{0, 0, -1})));
}

TEST_F(GridSurfaceTest, HitsLieOnTheGridFacingTheRay)
{
    // A flat terrain at height 0.3, four samples by three.
    std::string const path = writeImage("flat", 4, 3, 1, std::vector<float>(12, 0.3f));
    GridSurface grid;
    ASSERT_TRUE(grid.createOrUpdate(terrain(path, "raw", 0.0, 1.0)));
    struct Case {
        char const* what;
        double scale;
        float3 o, d;
        bool front;
    } const cases[] = {
        {"from above", 1.0, {0.1f, 0.2f, 5.f}, {0.02f, -0.01f, -1.f}, true},
        {"from below", 1.0, {-0.2f, 0.1f, -5.f}, {0.f, 0.f, 1.f}, false},
        {"through a scaled instance", 4.0, {0.5f, 0.5f, 30.f}, {0.f, 0.f, -1.f}, true},
    };
    for (Case const& c : cases) {
        // A scale of 4 lifts the terrain to z = 4 · 0.3 = 1.2 in the world, while the local height
        // stays 0.3. The tolerance grows with the scale, as float rounding does.
        double const s = c.scale;
        SurfaceTracer tracer;
        tracer.place(grid, Matrix4d{{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1}}});
        // The first direction isn't of unit length; normalised, distances along the ray are
        // lengths in the scene.
        float3 const d = normalize(c.d);
        RTCRayHit const rh = tracer.trace(c.o, d);
        ASSERT_TRUE(SurfaceTracer::hit(rh)) << c.what;
        HitPoint hp{};
        TangentFrame frame;
        float3 local;
        float2 uvs[uvChannelCount];
        // The result tells which side was hit: true from above, false from below.
        EXPECT_EQ(grid.onHit(local, hp, frame, uvs, rh, tracer.instance, material), c.front) << c.what;
        // The point is on the terrain itself, not short of it along the ray.
        EXPECT_NEAR(hp.position.z, 0.3f * float(s), 1e-5f * float(s)) << c.what;
        EXPECT_NEAR(local.z, 0.3f, 1e-5f) << c.what;
        // Multiplying by this sign lets the same checks serve both sides.
        float const facing = c.front ? 1.f : -1.f;
        EXPECT_NEAR(hp.normal.z, facing, 1e-6f) << c.what;
        EXPECT_NEAR(hp.altNormal.z, facing, 1e-6f) << c.what;
        EXPECT_NEAR(frame.normal.z, facing, 1e-6f) << c.what;
        // The front position lies off the surface on the side the ray came from, the back position
        // on the other. From below that puts the front position at the smaller z.
        EXPECT_GT(hp.frontPosition.z * facing, hp.position.z * facing) << c.what;
        EXPECT_LT(hp.backPosition.z * facing, hp.position.z * facing) << c.what;
        // Every set receives the hit's own u and v, as the grid has just one parametrisation.
        for (float2 const& uv : uvs) {
            EXPECT_EQ(uv.x, rh.hit.u) << c.what;
            EXPECT_EQ(uv.y, rh.hit.v) << c.what;
        }
        // The shorter hit query has to agree with onHit on side, normal and coordinates.
        float3 n;
        float2 simpleUvs[uvChannelCount] = {};
        EXPECT_EQ(grid.onSimpleHit(n, simpleUvs, rh, tracer.instance, true), c.front) << c.what;
        EXPECT_NEAR(n.z, facing, 1e-6f) << c.what;
        EXPECT_EQ(simpleUvs[7].x, rh.hit.u) << c.what;
    }
}

} // namespace
