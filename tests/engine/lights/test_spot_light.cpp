// The spot light: its cone and penumbra from aperture and penumbra, the
// intensity over its disk, the projected texture, and its light paths.

#include "tests/engine/lights/light_test_support.h"

#include "tests/engine/bsdf_harness.h"

#include "engine/geometry/disk_surface.h"
#include "engine/lights/emitter_cone.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace {

using namespace tq::quelt;
using namespace light_test;
using tq::String;

class SpotLight : public LightNodesTest {
protected:
    Node spot(char const* name, double aperture, double penumbra, char const* output = "absolute")
    {
        Node node = make("spotLight", name);
        EXPECT_TRUE(node.findInput(String("aperture")).set(aperture));
        EXPECT_TRUE(node.findInput(String("penumbra")).set(penumbra));
        EXPECT_TRUE(node.findInput(String("output")).set(String(output)));
        return node;
    }

    // The radiance toward a shading point `cosine` off the axis.
    static SpecF toward(EmitterCone const& light, Instance const& instance, float cosine)
    {
        SampleEmitterDL const s = facingSample(instance, cosine);
        SpecF out = specFilled(-1.f);
        light.onRadianceByDL(out, emissionLanes(), s);
        return out;
    }
};

double cosHalf(double degrees)
{
    return std::cos(degrees * std::numbers::pi / 360.0);
}

// The cones an aperture and a penumbra make, and where the penumbra ramps.
TEST_F(SpotLight, ConeAndPenumbra)
{
    struct Case {
        char const* what;
        double aperture, penumbra;
        double outer, inner;
        // A cone whose cosine rounds to 1 holds no solid angle to emit into.
        bool emits;
    } const cases[] = {
        {"no penumbra", 90, 0, 90, 90, true},
        {"widening", 60, 10, 80, 60, true},
        {"narrowing", 60, -10, 60, 40, true},
        {"narrowed to nothing", 60, -100, 60, 0.01, true},
        {"too wide", 200, 0, 179.99, 179.99, true},
        {"shut", 0, 0, 0.01, 0.01, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EmitterCone const light(spot("s", c.aperture, c.penumbra));
        EXPECT_FLOAT_EQ(light.cosOuter, float(cosHalf(c.outer)));
        EXPECT_FLOAT_EQ(light.cosInner, float(cosHalf(c.inner)));
        if (!c.emits) {
            EXPECT_EQ(light.penumbra(1.f), 0.f);
            SpecF weight = specFilled(-1.f);
            double3 origin{}, direction{}, position{};
            EXPECT_EQ(light.onTrace(weight, origin, position, direction, TangentFrame(float3{0.f, 0.f, 1.f}),
                                    {0.5, 0.5}),
                      0.0);
            continue;
        }
        // Full inside the inner cone, nothing beyond the outer one.
        EXPECT_EQ(light.penumbra(std::nextafter(light.cosInner, 2.f)), 1.f);
        EXPECT_EQ(light.penumbra(std::nextafter(light.cosOuter, -2.f)), 0.f);
        // On the outer cone itself: the start of the ramp, or full light
        // when there is none.
        EXPECT_EQ(light.penumbra(light.cosOuter), light.cosOuter < light.cosInner ? 0.f : 1.f);
    }

    EmitterCone const ramp(spot("ramp", 60, 10));
    EXPECT_FLOAT_EQ(ramp.penumbra(ramp.cosInner), 1.f);
    EXPECT_NEAR(ramp.penumbra(0.5f * (ramp.cosInner + ramp.cosOuter)), 0.25f, 1e-5f);
}

// "absolute" spreads the intensity over the disk; "scaleByArea", in any
// case, takes it per unit of area. A hit sees the same radiance along the
// axis as direct lighting, whatever its direction within the cone, and
// nothing outside it.
TEST_F(SpotLight, IntensityOverTheDisk)
{
    Node absolute = spot("abs", 90, 10);
    ASSERT_TRUE(absolute.findInput(String("intensity")).set(3.0));
    ASSERT_TRUE(absolute.findInput(String("multiplier")).set(2.0));
    ASSERT_TRUE(absolute.findInput(String("color")).set(tq::math::Rgbad{{1.0, 0.5, 0.25, 1.0}}));
    EmitterCone const total(absolute);
    EXPECT_FLOAT_EQ(total.intensityScale, 24.f);
    EXPECT_NE(total.lightFlags & perEmitterUnit, 0);
    EXPECT_EQ(total.unit, lumen);
    EmitterCone const perArea(spot("rel", 90, 10, "SCALEBYAREA"));
    EXPECT_EQ(perArea.lightFlags & perEmitterUnit, 0);
    EXPECT_EQ(perArea.unit, lux);

    Placed const placed(0.5);
    SpecF const axis = toward(total, placed.instance, 1.f);
    double const expected = 24.0 / 0.5 / (total.whiteLuminous * std::numbers::pi);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(axis.v[k], laneColour(k, {1.f, 0.5f, 0.25f}) * expected, 1e-5 * expected) << k;
    EXPECT_NEAR(toward(perArea, placed.instance, 1.f).v[0], 4.0 / (total.whiteLuminous * std::numbers::pi), 1e-6);

    // The hit: the axis radiance, from the middle of the cone to its
    // inner edge; faded in the penumbra; cut beyond it.
    SpecF const straight = hitRadiance(total, placed.instance);
    float const s = std::sqrt(1.f - total.cosInner * total.cosInner);
    SpecF const slanted = hitRadiance(total, placed.instance, float3{s, 0.f, total.cosInner});
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(straight.v[k], axis.v[k], 1e-5 * expected) << k;
        EXPECT_NEAR(slanted.v[k], axis.v[k], 1e-5 * expected) << k;
    }
    float const c = 0.5f * (total.cosInner + total.cosOuter);
    float const sc = std::sqrt(1.f - c * c);
    EXPECT_NEAR(hitRadiance(total, placed.instance, float3{sc, 0.f, c}).v[0], 0.25f * axis.v[0], 1e-4 * expected);
    float const out = 0.9f * total.cosOuter;
    SpecF const beyond = hitRadiance(total, placed.instance, float3{std::sqrt(1.f - out * out), 0.f, out});
    for (float v : beyond.v)
        EXPECT_EQ(v, 0.f);
    for (float v : toward(total, placed.instance, out).v)
        EXPECT_EQ(v, 0.f);
}

// With radius 0 the disk keeps a radius of 1e-6: a tiny disk of very high,
// finite radiance.
TEST_F(SpotLight, ATinyDiskHasFiniteRadiance)
{
    DiskSurface disk;
    disk.radius = 1e-6f;
    InstanceEmitterData data;
    Instance instance;
    instance.intersector = &disk;
    instance.emitterData = &data;
    disk.onPrecomputeAreas(instance);
    ASSERT_NEAR(data.totalArea, std::numbers::pi * 1e-12, 1e-18);
    EmitterCone const light(spot("tiny", 90, 0));
    SpecF const out = toward(light, instance, 1.f);
    double const expected = light.intensityScale / data.totalArea / (light.whiteLuminous * std::numbers::pi);
    EXPECT_TRUE(std::isfinite(out.v[0]));
    EXPECT_NEAR(out.v[0], expected, 1e-5 * expected);
}

// A connected colour is a slide projected through the cone: the outer rim
// is the texture's edge, the axis its centre.
TEST_F(SpotLight, TheTextureFillsTheOuterCone)
{
    Node slide = spot("slide", 60, 0);
    ASSERT_TRUE(slide.findInput(String("color")).connect(paintOutput("uv", {0.f, 0.f, 0.f})));
    EmitterCone const light(slide);
    EXPECT_TRUE(light.onRadianceRequireChannelsUV());
    TangentFrame const frame(float3{0.f, 0.f, 1.f});
    float const sinOuter = std::sqrt(1.f - light.cosOuter * light.cosOuter);
    float2 const rim = light.coneTextureUV(float3{sinOuter * frame.tangent.x, sinOuter * frame.tangent.y,
                                                  light.cosOuter},
                                           frame);
    EXPECT_NEAR(rim.x, 1.f, 1e-6f);
    EXPECT_LT(rim.x, 1.f + 1e-7f);
    EXPECT_NEAR(rim.y, 0.5f, 1e-6f);
    float2 const opposite = light.coneTextureUV(float3{-sinOuter * frame.bitangent.x, -sinOuter * frame.bitangent.y,
                                                       light.cosOuter},
                                                frame);
    EXPECT_NEAR(opposite.x, 0.5f, 1e-6f);
    EXPECT_NEAR(opposite.y, 0.f, 1e-6f);

    // Direct lighting reads the colour where the direction meets the slide:
    // the centre on the axis.
    Placed const placed(1.0);
    SpecF const centre = toward(light, placed.instance, 1.f);
    double const scale = light.intensityScale / (light.whiteLuminous * std::numbers::pi);
    EXPECT_NEAR(centre.v[7], 0.5 * scale, 1e-4 * scale); // red lane: u
    EXPECT_NEAR(centre.v[3], 0.5 * scale, 1e-4 * scale); // green lane: v
    EXPECT_EQ(centre.v[0], 0.f);                         // blue lane: 0
}

TEST_F(SpotLight, LightPathsAreUniformInTheOuterCone)
{
    EmitterCone const light(spot("paths", 50, 10));
    TangentFrame const frame(float3{0.f, 0.6f, 0.8f});
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    double3 position{0.0, 0.0, 0.0};
    double const omega = 2.0 * std::numbers::pi * (1.0 - double(light.cosOuter));
    auto const sample = [&](double3& local) {
        SpecF weight;
        double3 origin, direction;
        double const pdf = light.onTrace(weight, origin, position, direction, frame, {u01(random), u01(random)});
        if (!(pdf > 0.0))
            return false;
        EXPECT_NEAR(pdf, 1.0 / omega, 1e-5 / omega);
        local = toLocal(frame, direction);
        EXPECT_NEAR(weight.v[0], omega * local.z, 1e-4);
        return true;
    };
    auto const pdf = [&](double3 const& local) { return light.onTracePdf(local, position, frame); };
    engine_test::bsdf::ChiSquareResult const r = engine_test::bsdf::chiSquareSphere(sample, pdf, 200000);
    EXPECT_GT(r.pValue, engine_test::bsdf::chiSquareThreshold(1)) << r.chi2 << " over " << r.dof << ", " << r.worst;
    EXPECT_EQ(light.onTracePdf(double3{0.6, 0.0, 0.8 * light.cosOuter}, position, frame), 0.0);
}

} // namespace
