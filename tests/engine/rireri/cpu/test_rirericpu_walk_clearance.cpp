// The clearance of a random walk: a step the clearance holds must be one the
// walked instance's own query would find nothing on, for meshes of quads and
// of triangles, flat and curved, and the clearance must hold most short steps deep
// inside, or it saves nothing. The distance it rests on is never longer than
// the true distance to a triangle, thin and degenerate ones included.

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
#include <random>
#include <vector>

namespace {

using scene_kit::Kit;
using tq::quelt::float3;
using tq::quelt::Instance;
using tq::quelt::Matrix4d;
using tq::quelt::NestedMedium;
using tq::quelt::squaredDistanceToTriangle;
using tq::quelt::rireri::cpu::impl::intersectWalkedInstance;
using tq::quelt::rireri::cpu::impl::WalkClearance;
using tq::quelt::rireri::cpu::impl::walkedInstance;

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

NestedMedium walkIn(Instance const* instance, float extinction)
{
    NestedMedium m{};
    m.instance = instance;
    m.flags = NestedMedium::used | NestedMedium::hasIor | NestedMedium::absorbing | NestedMedium::scatters |
              NestedMedium::subsurface;
    for (float& s : m.extinction.v)
        s = extinction;
    return m;
}

bool walkFindsSurface(Instance const& instance, RTCRayHit r)
{
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCIntersectArguments arguments;
    rtcInitIntersectArguments(&arguments);
    arguments.context = &context;
    intersectWalkedInstance(instance, r, arguments);
    return r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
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

class WalkClearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.ok()) << kit.error();
        auto* walk = kit.standard("subsurface", [](tq::quelt_sdk::Node&) {});
        ASSERT_TRUE(walk != nullptr) << kit.error();
        analytic = kit.sphere(0.5f, tq::quelt::double3{0, 0, 0}, *walk);
        std::vector<float3> points[3];
        std::vector<std::uint32_t> quads[3];
        walk_meshes::cube(points[0], quads[0], {-3.f, 0.f, 0.f}, 0.5f);
        walk_meshes::cube(points[1], quads[1], {3.f, 0.f, 0.f}, 0.5f, true);
        globe(points[2], quads[2], {0.f, 3.f, 0.f}, 0.5f, 24);
        box = kit.mesh("walkedBox", points[0], quads[0], *walk);
        triangles = kit.mesh("walkedTriangles", points[1], quads[1], *walk);
        sphere = kit.mesh("walkedGlobe", points[2], quads[2], *walk);
        ASSERT_TRUE(analytic && box && triangles && sphere) << kit.error();
        ASSERT_TRUE(kit.finish()) << kit.error();
    }

    Kit kit{kDefinitions};
    Instance* analytic = nullptr;
    Instance* box = nullptr;
    Instance* triangles = nullptr;
    Instance* sphere = nullptr;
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
        int cleared = 0, deep = 0, deepCleared = 0, wrong = 0;
        for (int walkIndex = 0; walkIndex < 200; ++walkIndex) {
            NestedMedium const medium = walkIn(c.instance, extinction);
            WalkClearance clearance(c.instance, medium);
            // Anywhere inside, so that many walks start near the surface.
            float3 o{};
            do
                o = {unit(random), unit(random), unit(random)};
            while (o.x * o.x + o.y * o.y + o.z * o.z > 1.f);
            float3 p{c.centre.x + o.x * c.inside, c.centre.y + o.y * c.inside, c.centre.z + o.z * c.inside};
            // The flight that brought the walk here, as the stage passes it.
            RTCRayHit entry{};
            float const t0 = flight(random);
            tq::quelt::startRay(entry, {p.x, p.y - t0, p.z}, {0.f, 1.f, 0.f}, t0);
            clearance.cameAlong(entry.ray);
            for (int step = 0; step < 60; ++step) {
                float3 d{unit(random), unit(random), unit(random)};
                float const l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                d = {d.x / l, d.y / l, d.z / l};
                RTCRayHit r{};
                tq::quelt::startRay(r, p, d, flight(random));
                bool const clear = clearance.clears(r.ray);
                bool const hits = walkFindsSurface(*c.instance, r);
                wrong += clear && hits;
                cleared += clear;
                float const fromCentre = std::sqrt((p.x - c.centre.x) * (p.x - c.centre.x) +
                                                   (p.y - c.centre.y) * (p.y - c.centre.y) +
                                                   (p.z - c.centre.z) * (p.z - c.centre.z));
                if (fromCentre < c.inside * 0.5f) {
                    ++deep;
                    deepCleared += clear;
                }
                // On to the step's end while it stays inside; back to the
                // middle when it would leave.
                float3 const next{p.x + d.x * r.ray.tfar, p.y + d.y * r.ray.tfar, p.z + d.z * r.ray.tfar};
                p = hits ? c.centre : next;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_GT(cleared, 0) << c.what;
        // Deep inside, a ball sixteen flights wide holds most steps.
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
