// The fractal surface through Embree: the Julia body found by sphere
// tracing (with and without its cut), the Mandelbrot relief found by
// marching and bisection, rays along the axes, scaled instances, and the
// update from "fractal" nodes.

#include "engine/base/hit_point.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/fractal_surface.h"
#include "engine/materials/material_lambert.h"
#include "tests/engine/geometry/surface_tracer.h"
#include "tests/engine/geometry_fixture.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using geometry_test::SurfaceTracer;
using tq::String;

constexpr float hitTolerance = 1e-5f;

float3 unit(float3 v)
{
    return normalize(v);
}

// An axis direction and a neighbour tilted off it by about a milliradian.
struct AxisRay {
    char const* what;
    float3 origin;
    float3 direction;
};

float3 tilted(float3 d)
{
    return unit(d + float3{1e-3f, -1e-3f, 1e-3f});
}

class FractalThroughEmbree : public ::testing::Test {
protected:
    void select(std::uint32_t type)
    {
        fractal.type = type;
        fractal.box = type == Fractal::mandelbrotType ? fractal.mandelbrot.bounds : fractal.julia.bounds;
        fractal.bounds = fractal.box;
        tracer.place(fractal, matrix);
    }

    struct Shaded {
        bool hit = false;
        float t = 0.f;
        float3 local{};
        HitPoint point{};
        TangentFrame frame;
        bool front = false;
        float2 uvs[uvChannelCount];
    };

    Shaded shade(float3 o, float3 d, float tnear = 0.f, float tfar = std::numeric_limits<float>::infinity())
    {
        Shaded s;
        RTCRayHit const rh = tracer.trace(o, d, tnear, tfar);
        s.hit = SurfaceTracer::hit(rh);
        if (!s.hit)
            return s;
        s.t = rh.ray.tfar;
        s.front = fractal.onHit(s.local, s.point, s.frame, s.uvs, rh, tracer.instance, material);
        float3 simple;
        EXPECT_EQ(fractal.onSimpleHit(simple, nullptr, rh, tracer.instance, false), s.front);
        EXPECT_NEAR(dot(simple, s.point.normal), 1.f, 1e-5f);
        return s;
    }

    SurfaceTracer tracer;
    FractalSurface fractal;
    Matrix4d matrix = Matrix4d::identity();
    MaterialShadow material;
};

TEST_F(FractalThroughEmbree, JuliaHitsLieOnTheBodyFacingTheRay)
{
    select(Fractal::juliaType);
    std::vector<AxisRay> rays = {
        {"+x", {-3, 0, 0}, {1, 0, 0}}, {"-x", {3, 0, 0}, {-1, 0, 0}}, {"+y", {0, -3, 0}, {0, 1, 0}},
        {"-y", {0, 3, 0}, {0, -1, 0}}, {"+z", {0, 0, -3}, {0, 0, 1}}, {"-z", {0, 0, 3}, {0, 0, -1}},
    };
    // A sheet of rays down onto the body from above.
    for (int i = -4; i <= 4; ++i)
        for (int k = -4; k <= 4; ++k)
            rays.push_back({"sheet", {0.2f * float(i), 3.f, 0.2f * float(k)}, {0, -1, 0}});
    int hits = 0;
    for (AxisRay const& r : rays) {
        Shaded const s = shade(r.origin, r.direction);
        if (!s.hit)
            continue;
        ++hits;
        EXPECT_LT(fractal.julia.distanceEstimation(s.local), hitTolerance) << r.what;
        EXPECT_NEAR(length(s.point.normal), 1.f, 1e-5f) << r.what;
        EXPECT_LE(dot(s.point.normal, r.direction), 0.f) << r.what;
        // Seen from outside, the estimate's gradient already faces the ray.
        EXPECT_TRUE(s.front) << r.what;
        // The tangent turns with the normal: its (x, y) a quarter turn on.
        float3 const n = s.point.normal;
        float const across = std::sqrt(n.x * n.x + n.y * n.y);
        if (across > 0.1f) {
            EXPECT_NEAR(s.frame.tangent.x, -n.y / across, 1e-4f) << r.what;
            EXPECT_NEAR(s.frame.tangent.y, n.x / across, 1e-4f) << r.what;
            EXPECT_NEAR(s.frame.tangent.z, 0.f, 1e-4f) << r.what;
        }
        EXPECT_EQ(s.uvs[15].x, 0.f);
        EXPECT_TRUE(tracer.occluded(r.origin, r.direction)) << r.what;
        EXPECT_FALSE(tracer.occluded(r.origin, r.direction, 0.f, s.t * 0.5f)) << r.what;
    }
    // All six axis rays and most of the sheet meet the body.
    EXPECT_GE(hits, 50);
}

TEST_F(FractalThroughEmbree, RaysAlongTheAxesHitWhereTheirTiltedNeighboursDo)
{
    struct Case {
        std::uint32_t type;
        AxisRay ray;
    } const cases[] = {
        {Fractal::juliaType, {"julia +x", {-3, 0, 0}, {1, 0, 0}}},
        {Fractal::juliaType, {"julia -y", {0, 3, 0}, {0, -1, 0}}},
        {Fractal::juliaType, {"julia +z", {0, 0, -3}, {0, 0, 1}}},
        {Fractal::mandelbrotType, {"relief +x", {-1, -1.2f, 0.1f}, {1, 0, 0}}},
        {Fractal::mandelbrotType, {"relief +y", {-1.46f, -0.3f, 0.1f}, {0, 1, 0}}},
        {Fractal::mandelbrotType, {"relief -z", {0, 0.1f, 1}, {0, 0, -1}}},
    };
    for (Case const& c : cases) {
        select(c.type);
        Shaded const along = shade(c.ray.origin, c.ray.direction);
        Shaded const beside = shade(c.ray.origin, tilted(c.ray.direction));
        ASSERT_TRUE(beside.hit) << c.ray.what;
        ASSERT_TRUE(along.hit) << c.ray.what;
        // A milliradian moves the ray a few thousandths across a rough
        // surface.
        EXPECT_NEAR(along.t, beside.t, 0.05f) << c.ray.what;
    }
}

TEST_F(FractalThroughEmbree, RaysThatFindNoFractal)
{
    select(Fractal::juliaType);
    float3 const o{-3, 0, 0}, d{1, 0, 0};
    float const t = shade(o, d).t;
    ASSERT_GT(t, 0.f);
    struct Case {
        char const* what;
        float3 o, d;
        float tnear, tfar;
        std::uint32_t type = Fractal::juliaType;
        std::uint32_t marchSteps = 4096;
    } const cases[] = {
        {"passing the box", {-3, 2.5f, 0}, {1, 0, 0}, 0.f, 100.f},
        {"pointing away from the box", {-3, 0, 0}, {-1, 0, 0}, 0.f, 100.f},
        {"crossing the box past the body", {-3, 1.2f, 1.2f}, {1, 0, 0}, 0.f, 100.f},
        {"ending before the hit", o, d, 0.f, t - 0.01f},
        {"starting beyond the hit", o, d, t + 0.01f, 100.f},
        {"running out of tracing steps", o, d, 0.f, 100.f, Fractal::juliaType, 50},
        {"of no known type", o, d, 0.f, 100.f, 2},
    };
    for (Case const& c : cases) {
        fractal.type = c.type;
        fractal.julia.marchSteps = c.marchSteps;
        RTCRayHit const rh = tracer.trace(c.o, c.d, c.tnear, c.tfar);
        EXPECT_FALSE(SurfaceTracer::hit(rh)) << c.what;
        EXPECT_EQ(rh.ray.tfar, c.tfar) << c.what;
        EXPECT_FALSE(tracer.occluded(c.o, c.d, c.tnear, c.tfar)) << c.what;
    }
}

TEST_F(FractalThroughEmbree, TheCutOpensTheJuliaBodyAtItsPlane)
{
    select(Fractal::juliaType);
    fractal.julia.cutEnabled = true;
    int opened = 0;
    for (int i = -4; i <= 4; ++i) {
        for (int k = -4; k <= 4; ++k) {
            Shaded const s = shade(float3{0.2f * float(i), 3.f, 0.2f * float(k)}, float3{0, -1, 0});
            if (!s.hit)
                continue;
            // Nothing of the removed half y > 0 is left to hit.
            EXPECT_LE(s.local.y, hitTolerance) << i << ", " << k;
            if (std::fabs(s.local.y) < hitTolerance && s.point.normal.y > 0.999f)
                ++opened;
        }
    }
    // Where the body fills the plane the ray stops on the cut face itself.
    EXPECT_GE(opened, 20);

    // From the kept side the ray ends at the plane and sees the underside as
    // before.
    Shaded const below = shade(float3{0, -3, 0}, float3{0, 1, 0});
    fractal.julia.cutEnabled = false;
    Shaded const uncut = shade(float3{0, -3, 0}, float3{0, 1, 0});
    ASSERT_TRUE(below.hit && uncut.hit);
    EXPECT_LT(uncut.local.y, 0.f);
    EXPECT_NEAR(below.t, uncut.t, 1e-4f);
}

TEST_F(FractalThroughEmbree, ReliefRaysFromUnderItOrStayingAboveItMiss)
{
    Mandelbrot const relief;
    struct Case {
        char const* what;
        float3 o, d;
    } const cases[] = {
        // The relief stands about 0.12 high there.
        {"starting under the relief", {0.9f, 1.2f, 0.02f}, {0, 0, 1}},
        // The relief never rises to 0.2 within its box.
        {"staying above the relief", {-2.04f, 0.3f, 0.2f}, {1, 0, 0}},
        {"passing the box", {-3, 0, 1}, {1, 0, 0}},
    };
    for (Case const& c : cases) {
        float t = 100.f;
        float3 n;
        float2 uv;
        EXPECT_FALSE(relief.intersection(t, 0.f, n, uv, c.o, c.d)) << c.what;
        EXPECT_EQ(t, 0.f) << c.what;
    }
}

TEST_F(FractalThroughEmbree, ReliefHitsLieOnItWithItsUpwardNormal)
{
    select(Fractal::mandelbrotType);
    Mandelbrot const& relief = fractal.mandelbrot;
    // The march's step for a ray straight down through the box, and what
    // eight halvings leave of it.
    float const step = (relief.bounds.max.z - relief.bounds.min.z) / float(relief.steps);
    float const bracket = step / 256.f;
    struct Case {
        char const* what;
        float3 o, d;
    } const cases[] = {
        {"onto the set", {0.f, 0.1f, 1.f}, {0, 0, -1}},
        {"onto a slope", {-1.5f, 0.1f, 1.f}, {0, 0, -1}},
        {"onto the far field", {0.9f, 1.2f, 1.f}, {0, 0, -1}},
        {"slanted", {-1.f, 0.5f, 1.f}, unit(float3{0.3f, -0.2f, -1.f})},
        {"sideways into a rise", {-1, -1.2f, 0.1f}, {1, 0, 0}},
    };
    for (Case const& c : cases) {
        Shaded const s = shade(c.o, c.d);
        ASSERT_TRUE(s.hit) << c.what;
        // The bisection keeps its point on or above the relief.
        float const above = s.local.z - relief.heightAt(s.local.x, s.local.y);
        EXPECT_GE(above, -1e-5f) << c.what;
        if (c.d.z == -1.f) {
            EXPECT_LE(above, bracket + 1e-5f) << c.what;
        }
        EXPECT_GT(s.point.normal.z, 0.f) << c.what;
        EXPECT_NEAR(length(s.point.normal), 1.f, 1e-5f) << c.what;
        EXPECT_TRUE(s.front) << c.what;
    }
    // On the set the relief is flat at height 0.
    Shaded const flat = shade(float3{0.f, 0.1f, 1.f}, float3{0, 0, -1});
    EXPECT_NEAR(flat.local.z, 0.f, bracket + 1e-6f);
    EXPECT_EQ(flat.point.normal.z, 1.f);
}

TEST_F(FractalThroughEmbree, ScaledInstancesScaleTheHits)
{
    // The same rays in the local frame and through a scaled, moved instance:
    // the world hit is the local hit carried by the transform.
    struct Case {
        char const* what;
        std::uint32_t type;
        double scale;
        float3 o, d;
    } const cases[] = {
        {"julia halved", Fractal::juliaType, 0.5, {-3, 0, 0}, {1, 0, 0}},
        {"julia tripled", Fractal::juliaType, 3.0, {0, 0, 3}, {0, 0, -1}},
        {"relief doubled", Fractal::mandelbrotType, 2.0, {-1.5f, 0.1f, 1.f}, {0, 0, -1}},
    };
    for (Case const& c : cases) {
        matrix = Matrix4d::identity();
        select(c.type);
        Shaded const local = shade(c.o, c.d);
        ASSERT_TRUE(local.hit) << c.what;

        double const s = c.scale;
        float3 const shift{1.f, -2.f, 0.5f};
        matrix = Matrix4d{{{s, 0, 0, shift.x}, {0, s, 0, shift.y}, {0, 0, s, shift.z}, {0, 0, 0, 1}}};
        select(c.type);
        float const f = float(s);
        Shaded const world = shade(c.o * f + shift, c.d);
        ASSERT_TRUE(world.hit) << c.what;
        float3 const expected = local.point.position * f + shift;
        EXPECT_NEAR(world.point.position.x, expected.x, 2e-4f * f) << c.what;
        EXPECT_NEAR(world.point.position.y, expected.y, 2e-4f * f) << c.what;
        EXPECT_NEAR(world.point.position.z, expected.z, 2e-4f * f) << c.what;
        EXPECT_NEAR(world.t, local.t * f, 2e-4f * f) << c.what;
    }
}

class FractalUpdate : public geometry_test::GeometryScene {};

TEST_F(FractalUpdate, EveryFractalNodeIsTheJuliaBodyAndAnEditOnlyMarksIt)
{
    tq::quelt_sdk::Node const plain = make("fractal", "plain");
    tq::quelt_sdk::Node detailed = make("fractal", "detailed");
    ASSERT_TRUE(detailed.input(String("detail")).set(7.0));

    FractalSurface a, b;
    a.type = b.type = Fractal::mandelbrotType;
    EXPECT_TRUE(a.createOrUpdate(plain));
    EXPECT_TRUE(b.createOrUpdate(detailed));
    for (FractalSurface const* s : {&a, &b}) {
        EXPECT_EQ(s->type, Fractal::juliaType);
        EXPECT_EQ(s->box.min.x, -2.f);
        EXPECT_EQ(s->box.max.z, 2.f);
        EXPECT_EQ(s->bounds.max.y, 2.f);
        EXPECT_TRUE(s->valid);
    }

    // A clean node the surface holds changes nothing, validity included.
    detailed.setDirty(false);
    b.valid = false;
    b.type = Fractal::mandelbrotType;
    EXPECT_FALSE(b.createOrUpdate(detailed));
    EXPECT_EQ(b.type, Fractal::mandelbrotType);

    // An edited input makes it dirty: the update runs and gives the Julia
    // body again, which Embree needs anew only because the type had changed.
    b.embreeDirty = false;
    ASSERT_TRUE(detailed.input(String("detail")).set(2.0));
    EXPECT_TRUE(b.createOrUpdate(detailed));
    EXPECT_EQ(b.type, Fractal::juliaType);
    EXPECT_EQ(b.box.min.y, -2.f);
    EXPECT_EQ(b.julia.maxIterations, 256u);
    EXPECT_TRUE(b.embreeDirty);

    // A further edit leaves Embree's copy as it is.
    b.embreeDirty = false;
    detailed.setDirty(false);
    ASSERT_TRUE(detailed.input(String("detail")).set(3.0));
    EXPECT_TRUE(b.createOrUpdate(detailed));
    EXPECT_FALSE(b.embreeDirty);
}

} // namespace
