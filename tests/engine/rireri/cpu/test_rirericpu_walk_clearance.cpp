// The clearance of a random walk: a step the clearance holds must be one the
// walked instance's own query would find nothing on, for meshes of quads and
// of triangles, flat, curved, dented and open, and the clearance must hold
// most short steps that meet nothing, deep inside and beside the surface, or
// it saves nothing. The distance it rests on is never longer than the true
// distance to a triangle, thin and degenerate ones included.

#include "engine/rireri/cpu/rirericpu_walk_clearance.h"

#include "engine/accel/closest_point.h"
#include "engine/accel/ray_start.h"
#include "engine/rireri/cpu/rirericpu_walk_query.h"

#include "tests/engine/rireri/cpu/walk_meshes.h"
#include "tests/engine/scene_kit.h"

#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using scene_kit::Kit;
using tq::quelt::float3;
using tq::quelt::Instance;
using tq::quelt::Matrix4d;
using tq::quelt::NestedMedium;
using tq::quelt::squaredDistanceToTriangle;
using tq::quelt::rireri::cpu::impl::WalkClearance;
using tq::quelt::rireri::cpu::impl::walkedInstance;
using walk_meshes::walkIn;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// The distance to a triangle by brute force: the nearest of a fine grid of
// its points and of its three edges' points. Never shorter than the true
// distance, and longer by at most the grid's spacing.
double bruteDistance(float3 p, float3 a, float3 b, float3 c, int steps)
{
    double best = 1e300;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
            double const u = double(i) / steps, v = double(j) / steps, w = 1.0 - u - v;
            double const x = w * a.x + u * b.x + v * c.x - p.x;
            double const y = w * a.y + u * b.y + v * c.y - p.y;
            double const z = w * a.z + u * b.z + v * c.z - p.z;
            best = std::min(best, std::sqrt(x * x + y * y + z * z));
        }
    return best;
}

TEST(ClosestPoint, TheDistanceToATriangleIsNeverLongerThanTheTrueOne)
{
    struct Case {
        char const* what;
        float3 a, b, c;
    } const cases[] = {
        {"a right triangle", {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
        {"a tilted one far from the origin", {2200.f, 10.f, 30.f}, {2203.f, 11.f, 30.5f}, {2201.f, 13.f, 29.f}},
        {"a sliver", {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.5f, 1e-4f, 0.f}},
        {"no area: three points on a line", {0.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {2.f, 2.f, 0.f}},
        {"no area: two corners the same", {0.f, 0.f, 0.f}, {1.f, 0.f, 1.f}, {1.f, 0.f, 1.f}},
        {"one point", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
    for (Case const& c : cases) {
        float3 const centre{(c.a.x + c.b.x + c.c.x) / 3.f, (c.a.y + c.b.y + c.c.y) / 3.f,
                            (c.a.z + c.b.z + c.c.z) / 3.f};
        float const size = std::max({std::fabs(c.b.x - c.a.x), std::fabs(c.c.y - c.a.y), 1.f});
        int const steps = 400;
        for (int i = 0; i < 300; ++i) {
            // Every region: around the vertices, beside the edges, over the
            // face, and points on the triangle's own plane.
            float3 p{centre.x + unit(random) * size, centre.y + unit(random) * size,
                     centre.z + (i % 5 == 0 ? 0.f : unit(random) * size)};
            double const computed = std::sqrt(squaredDistanceToTriangle(p, c.a, c.b, c.c));
            double const brute = bruteDistance(p, c.a, c.b, c.c, steps);
            ASSERT_LE(computed, brute * (1.0 + 1e-9) + 1e-9) << c.what << ", point " << i;
            // The brute force overshoots by at most its grid's spacing.
            EXPECT_GE(computed, brute - 2.0 * size / steps - 1e-6) << c.what << ", point " << i;
        }
    }
}

// How far along `r` the walked instance's own query finds a surface;
// infinite when it finds none.
float hitDistance(Instance const& instance, RTCRayHit const& r)
{
    RTCRayHit const walked = walk_meshes::traceWalk(instance, r);
    return walked.hit.geomID != RTC_INVALID_GEOMETRY_ID ? walked.ray.tfar : std::numeric_limits<float>::infinity();
}

bool walkFindsSurface(Instance const& instance, RTCRayHit const& r)
{
    return hitDistance(instance, r) < std::numeric_limits<float>::infinity();
}

// A sphere of `rings` bands of quads around `c`, with triangles at the poles.
void globe(std::vector<float3>& points, std::vector<std::uint32_t>& quads, float3 c, float radius, int rings)
{
    int const segments = 2 * rings;
    double const pi = 3.14159265358979323846;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            double const phi = pi * i / rings, theta = 2.0 * pi * j / segments;
            points.push_back({c.x + float(radius * std::sin(phi) * std::cos(theta)),
                              c.y + float(radius * std::cos(phi)),
                              c.z + float(radius * std::sin(phi) * std::sin(theta))});
        }
    auto at = [segments](int i, int j) { return std::uint32_t(i * segments + (j % segments)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            if (i == 0)
                quads.insert(quads.end(), {at(0, j), at(1, j + 1), at(1, j), at(1, j)});
            else if (i == rings - 1)
                quads.insert(quads.end(), {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j)});
            else
                quads.insert(quads.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
        }
}

// A cube around `c`, half side `h`, whose top face is dented: four
// triangles down to its middle, `depth` below the face. Inside, the dent's
// planes run through the volume, so a step crosses them without meeting
// them.
void dentedCube(std::vector<float3>& points, std::vector<std::uint32_t>& quads, float3 c, float h, float depth)
{
    std::vector<std::uint32_t> faces;
    walk_meshes::cube(points, faces, c, h);
    // The cube's top face is its fourth (2 6 7 3).
    for (std::size_t f = 0; f < faces.size(); f += 4)
        if (f != 12)
            quads.insert(quads.end(), faces.begin() + std::ptrdiff_t(f), faces.begin() + std::ptrdiff_t(f) + 4);
    auto const middle = std::uint32_t(points.size());
    points.push_back({c.x, c.y + h - depth, c.z});
    std::uint32_t const rim[] = {2, 6, 7, 3};
    for (int k = 0; k < 4; ++k)
        quads.insert(quads.end(), {rim[k], rim[(k + 1) % 4], middle, middle});
}

// An open sheet of 4 x 4 quads in the plane y = c.y, `h` from its middle to
// its sides: the walk goes on below and above it.
void sheet(std::vector<float3>& points, std::vector<std::uint32_t>& quads, float3 c, float h)
{
    int const n = 4;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            points.push_back({c.x - h + 2.f * h * float(i) / n, c.y, c.z - h + 2.f * h * float(j) / n});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            auto const a = std::uint32_t(j * (n + 1) + i);
            quads.insert(quads.end(), {a, a + 1, a + n + 2, a + n + 1});
        }
}

float3 unitDirection(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    float3 d{};
    float l2 = 0.f;
    do {
        d = {unit(random), unit(random), unit(random)};
        l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    } while (l2 > 1.f || l2 < 1e-4f);
    float const l = std::sqrt(l2);
    return {d.x / l, d.y / l, d.z / l};
}

class WalkClearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.ok()) << kit.error();
        auto* walk = kit.standard("subsurface", [](tq::quelt_sdk::Node&) {});
        ASSERT_TRUE(walk != nullptr) << kit.error();
        analytic = kit.sphere(0.5f, tq::quelt::double3{0, 0, 0}, *walk);
        std::vector<float3> points[5];
        std::vector<std::uint32_t> quads[5];
        walk_meshes::cube(points[0], quads[0], {-3.f, 0.f, 0.f}, 0.5f);
        walk_meshes::cube(points[1], quads[1], {3.f, 0.f, 0.f}, 0.5f, true);
        globe(points[2], quads[2], {0.f, 3.f, 0.f}, 0.5f, 24);
        dentedCube(points[3], quads[3], {0.f, -3.f, 0.f}, 0.5f, 0.3f);
        sheet(points[4], quads[4], {0.f, 0.f, 3.f}, 0.5f);
        box = kit.mesh("walkedBox", points[0], quads[0], *walk);
        triangles = kit.mesh("walkedTriangles", points[1], quads[1], *walk);
        sphere = kit.mesh("walkedGlobe", points[2], quads[2], *walk);
        dented = kit.mesh("walkedDent", points[3], quads[3], *walk);
        open = kit.mesh("walkedSheet", points[4], quads[4], *walk);
        ASSERT_TRUE(analytic && box && triangles && sphere && dented && open) << kit.error();
        ASSERT_TRUE(kit.finish()) << kit.error();
    }

    Kit kit{kDefinitions};
    Instance* analytic = nullptr;
    Instance* box = nullptr;
    Instance* triangles = nullptr;
    Instance* sphere = nullptr;
    Instance* dented = nullptr;
    Instance* open = nullptr;
};

TEST_F(WalkClearanceTest, AStepTheClearanceHoldsMeetsNoSurface)
{
    struct Case {
        char const* what;
        Instance* instance;
        float3 centre;
        float inside; // the largest distance from the centre that stays inside
    } const cases[] = {
        {"a box of quads", box, {-3.f, 0.f, 0.f}, 0.49f},
        {"a box of triangles", triangles, {3.f, 0.f, 0.f}, 0.49f},
        {"a sphere of 1,152 quads and triangles", sphere, {0.f, 3.f, 0.f}, 0.49f},
        {"a box with a dent", dented, {0.f, -3.f, 0.f}, 0.49f},
        {"an open sheet, from above", open, {0.f, 0.25f, 3.f}, 0.49f},
    };
    // A mean free path of a fiftieth of the object: short steps, as in a
    // dense medium, and the steps of a walk near the surface, which cross it.
    float const extinction = 100.f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::exponential_distribution<float> flight(extinction);
    for (Case const& c : cases) {
        ASSERT_EQ(walkedInstance(walkIn(c.instance, extinction)), c.instance) << c.what;
        ASSERT_GT(c.instance->intersector->ownSceneCorners.count, 0u) << c.what;
        int deep = 0, deepCleared = 0, wrong = 0, entered = 0, enteredCleared = 0;
        for (int walkIndex = 0; walkIndex < 400; ++walkIndex) {
            NestedMedium const medium = walkIn(c.instance, extinction);
            WalkClearance clearance(c.instance, medium);
            // Half the walks start anywhere inside; the other half a flight
            // below the surface along a ray from the centre, as a walk
            // starts where a path entered, and end where they leave.
            bool const entering = walkIndex % 2 == 1;
            float3 p{};
            if (entering) {
                RTCRayHit in{};
                tq::quelt::startRay(in, c.centre, unitDirection(random), std::numeric_limits<float>::infinity());
                float const t = hitDistance(*c.instance, in);
                float const depth = t < std::numeric_limits<float>::infinity() ? std::max(t - flight(random), 0.f) : 0.f;
                p = {c.centre.x + in.ray.dir_x * depth, c.centre.y + in.ray.dir_y * depth,
                     c.centre.z + in.ray.dir_z * depth};
            } else {
                float3 o{};
                do
                    o = {unit(random), unit(random), unit(random)};
                while (o.x * o.x + o.y * o.y + o.z * o.z > 1.f);
                p = {c.centre.x + o.x * c.inside, c.centre.y + o.y * c.inside, c.centre.z + o.z * c.inside};
            }
            for (int step = 0; step < 60; ++step) {
                float3 const d = unitDirection(random);
                RTCRayHit r{};
                tq::quelt::startRay(r, p, d, flight(random));
                bool const clear = clearance.clears(r.ray);
                bool const hits = walkFindsSurface(*c.instance, r);
                wrong += clear && hits;
                if (entering && !hits) {
                    ++entered;
                    enteredCleared += clear;
                }
                float const fromCentre = std::sqrt((p.x - c.centre.x) * (p.x - c.centre.x) +
                                                   (p.y - c.centre.y) * (p.y - c.centre.y) +
                                                   (p.z - c.centre.z) * (p.z - c.centre.z));
                if (!entering && fromCentre < c.inside * 0.5f) {
                    ++deep;
                    deepCleared += clear;
                }
                if (hits && entering)
                    break;
                // On to the step's end while it stays inside; back to the
                // middle when it would leave.
                float3 const next{p.x + d.x * r.ray.tfar, p.y + d.y * r.ray.tfar, p.z + d.z * r.ray.tfar};
                p = hits ? c.centre : next;
            }
        }
        // A count of steps, not a computed float: a held step that the
        // query finds a surface on is a fault on any processor, and the
        // margins, not this bound, take up the kernel's rounding.
        EXPECT_EQ(wrong, 0) << c.what;
        // A walk that entered stays near its surface: the planes of the
        // triangles there hold its steps beside them, nearly all of those
        // that meet nothing (a ball that no triangle enters, about 85 %).
        ASSERT_GT(entered, 1000) << c.what;
        EXPECT_GT(enteredCleared, entered * 19 / 20) << c.what << ": " << enteredCleared << " of " << entered;
        // Deep inside, a ball 32 flights wide holds most steps.
        ASSERT_GT(deep, 200) << c.what;
        EXPECT_GT(deepCleared, deep * 3 / 4) << c.what << ": " << deepCleared << " of " << deep;
    }
}

TEST_F(WalkClearanceTest, NoClearanceWithoutAnOwnSceneOrAnExtinction)
{
    RTCRayHit r{};
    tq::quelt::startRay(r, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 1e-3f);
    // Not walking an instance's own scene.
    NestedMedium const none = walkIn(nullptr, 100.f);
    WalkClearance notWalked(nullptr, none);
    EXPECT_FALSE(notWalked.clears(r.ray));
    // A surface of its own kind, not of triangles or quads.
    ASSERT_EQ(walkedInstance(walkIn(analytic, 100.f)), analytic);
    EXPECT_EQ(analytic->intersector->ownSceneCorners.count, 0u);
    NestedMedium const dense = walkIn(analytic, 100.f);
    WalkClearance notTriangles(analytic, dense);
    EXPECT_FALSE(notTriangles.clears(r.ray));
    // A medium without extinction has no flight to scale the ball by.
    tq::quelt::startRay(r, {-3.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 1e-3f);
    NestedMedium const clear = walkIn(box, 0.f);
    WalkClearance noExtinction(box, clear);
    EXPECT_FALSE(noExtinction.clears(r.ray));
    NestedMedium const boxMedium = walkIn(box, 100.f);
    WalkClearance inBox(box, boxMedium);
    EXPECT_TRUE(inBox.clears(r.ray));
}

} // namespace
