// The sky dome: what it reads of its node, the four lower-dome modes with the
// band at the horizon, and the dimming of sky and sun below the horizon.

#include "tests/engine/env_fixture.h"

#include "engine/scene/environment_system.h"

#include <cmath>

namespace {

using namespace env_test;
using namespace tq::quelt;

// Lanes at eight wavelengths of the model's range, with no white emission so
// that the grey blend leaves only the coloured part, unless asked.
VectorizedData skySet(bool white)
{
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.wavelength[k] = 400.f + 40.f * k;
        v.index[k] = 32 * k;
        v.cieX[k] = 0.1f;
        v.cieY[k] = 0.1f;
        v.cieZ[k] = 0.1f;
        v.emissionWhite[k] = white ? 1.f : 0.f;
    }
    return v;
}

class SkyDomeTest : public EnvironmentNodesTest {
protected:
    // A sky of `mode` lit by a sun of the given elevation toward +x.
    void prepare(char const* mode, double sunX, double sunZ)
    {
        Node const node = make("skyDome");
        ASSERT_TRUE(node.findInput("lowerDome").set(String(mode)));
        sunEmitter = std::make_unique<EmitterDirectional>(make("sun"));
        sunInstance.intersector = &sunDisk;
        sunInstance.material = sunEmitter.get();
        sunDisk.radius = 1.f;
        double const length = std::hypot(sunX, sunZ);
        placeDisc(sunInstance, -sunX / length, 0.0, -sunZ / length);
        ASSERT_TRUE(sky.initialize(node));
        sky.prepareSun(&sunInstance);
        sky.onPrepare(scene->view());
    }

    // The model's own radiance for a view at height zt whose sun angle is
    // taken at height zs.
    SpecF model(VectorizedData const& v, float3 dir, float zs, float zt) const
    {
        SpecF out;
        float const c = std::clamp(zs * sky.sunDirection.z + dir.y * sky.sunDirection.y + dir.x * sky.sunDirection.x,
                                   0.f, 1.f);
        for (unsigned k = 0; k < 8; ++k)
            out[k] = static_cast<float>(arhosek::skymodel_radiance(sky.skyStates.data[v.index[k]], std::acos(zt),
                                                                   std::acos(c), v.wavelength[k]) *
                                        sky.sunMultiplier);
        return out;
    }

    SpecF seen(VectorizedData const& v, float3 dir) const
    {
        SpecF out;
        EXPECT_EQ(sky.onRadianceByHit(out, v, dir, {0.f, 0.f}, background), Environment::noTexel);
        return out;
    }

    HosekSky sky;
    DiskSurface sunDisk;
    Instance sunInstance;
    std::unique_ptr<EmitterDirectional> sunEmitter;
};

TEST_F(SkyDomeTest, NodeInputsAreReadAndHeldInRange)
{
    struct Case {
        char const* lowerDome;
        double turbidity;
        std::uint32_t mode;
        float turbidityUsed;
    };
    Case const cases[] = {
        {"Ground", 0.5, HosekSky::lowerGround, 1.f},   {"GROUND", 12.0, HosekSky::lowerGround, 10.f},
        {"extend", 3.0, HosekSky::lowerExtend, 3.f},   {"Reflect", 6.0, HosekSky::lowerReflect, 6.f},
        {"black", 1.0, HosekSky::lowerBlack, 1.f},     {"sideways", 10.0, HosekSky::lowerBlack, 10.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lowerDome);
        Node const node = make("skyDome");
        ASSERT_TRUE(node.findInput("lowerDome").set(String(c.lowerDome)));
        setReal(node, "turbidity", c.turbidity);
        HosekSky dome;
        EXPECT_TRUE(dome.initialize(node));
        EXPECT_EQ(dome.lowerDome, c.mode);
        EXPECT_EQ(dome.turbidity, c.turbidityUsed);
        EXPECT_EQ(dome.groundAlbedo.count(), 256u);
    }

    // Another node still gives a sky, over a ground of albedo 0.2.
    HosekSky other;
    Node const colour = make("colorDome");
    EXPECT_TRUE(other.initialize(colour));
    EXPECT_EQ(other.turbidity, 3.f);
    HosekSky grey;
    grey.initialize(make("skyDome"));
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_DOUBLE_EQ(other.groundAlbedo.values.data[i], grey.groundAlbedo.values.data[i]) << i;
}

TEST_F(SkyDomeTest, JustAboveTheHorizonEachModeTakesItsOwnHeight)
{
    VectorizedData const v = skySet(false);
    float3 const dir{0.f, std::sqrt(1.f - 0.01f * 0.01f), 0.01f};
    for (char const* mode : {"black", "reflect"}) {
        SCOPED_TRACE(mode);
        prepare(mode, 1.0, 1.0);
        SpecF const out = seen(v, dir);
        SpecF const expected = model(v, dir, 0.01f, 0.01f);
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(out[k], expected[k]) << k;
    }
    // Evaluated at 0.025, darkened by the depth 0.015 and kept in colour by
    // the blend weight (white weights 0: the grey part adds nothing).
    struct Case {
        char const* mode;
        float scale;
        float weight;
    };
    float const k = (1.f - 0.015f) * (1.f - 0.015f);
    float const k4 = k * k;
    Case const cases[] = {{"ground", k * 0.75f + 0.25f, k4 * 0.75f + 0.25f}, {"extend", k, std::pow(0.985f, 4.f)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        prepare(c.mode, 1.0, 1.0);
        SpecF const out = seen(v, dir);
        SpecF const at = model(v, dir, 0.025f, 0.025f);
        for (unsigned l = 0; l < 8; ++l)
            EXPECT_NEAR(out[l], at[l] * c.scale * c.weight, 1e-5f * at[l]) << l;
    }
}

TEST_F(SkyDomeTest, StraightDownIsTheHorizonDarkenedAndGreyed)
{
    float3 const down{0.f, 0.f, -1.f};
    struct Case {
        char const* mode;
        double scale;
        double weight;
    };
    Case const cases[] = {{"ground", 0.250075, 0.25 + 0.75 * 1e-8}, {"extend", 0.0001, std::pow(-0.025, 4.0)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        prepare(c.mode, 1.0, 1.0);
        VectorizedData const coloured = skySet(false);
        SpecF const at = model(coloured, down, 0.025f, 0.025f);
        SpecF const out = seen(coloured, down);
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_NEAR(out[k], at[k] * c.scale * c.weight, 1e-5 * at[k] * c.scale * c.weight) << k;

        // With white weights the rest of the light comes back as one grey
        // value in every lane: (1 - weight) times the luminance.
        VectorizedData const grey = skySet(true);
        SpecF const blended = seen(grey, down);
        float const first = blended[0] - out[0];
        EXPECT_GT(first, 0.f);
        for (unsigned k = 1; k < 8; ++k)
            EXPECT_NEAR(blended[k] - out[k], first, 1e-4f * first) << k;
    }
}

TEST_F(SkyDomeTest, ReflectMirrorsAndBlackIsBlackBelowTheHorizon)
{
    VectorizedData const v = skySet(false);
    float3 const up{0.6f, 0.f, 0.8f};
    float3 const below{0.6f, 0.f, -0.8f};
    prepare("reflect", 1.0, 1.0);
    SpecF const above = seen(v, up);
    SpecF const mirrored = seen(v, below);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_GT(above[k], 0.f);
        EXPECT_EQ(mirrored[k], above[k]) << k;
    }
    prepare("black", 1.0, 1.0);
    SpecF const black = seen(v, below);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(black[k], 0.f) << k;
}

TEST_F(SkyDomeTest, SunBelowTheHorizonDimsSkyAndSun)
{
    VectorizedData const v = skySet(false);
    // A view across the sun's plane: the angle to the sun is 90 degrees for
    // both suns, and both give the states of elevation 0.
    float3 const across{0.f, 0.8f, 0.6f};
    prepare("black", 1.0, 0.0);
    SpecF const level = seen(v, across);

    double const z = -0.01;
    prepare("black", std::sqrt(1.0 - z * z), z);
    SpecF const dusk = seen(v, across);
    double const dim = std::pow(1.0 + double(sky.sunDirection.z), 32.0);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_GT(level[k], 0.f);
        EXPECT_NEAR(dusk[k], level[k] * dim, 1e-5 * level[k]) << k;
    }

    // The black lower dome hides a sun below the horizon.
    SpecF hidden;
    sky.onComputeSunRadiance(hidden, v, sky.sunDirection, 1.f);
    for (float h : hidden.v)
        EXPECT_EQ(h, 0.f);

    // Straight below: sky and sun are black in every mode.
    prepare("ground", 0.0, -1.0);
    SpecF const night = seen(v, across);
    SpecF nightSun;
    sky.onComputeSunRadiance(nightSun, v, float3{0.f, 0.f, 1.f}, 1.f);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(night[k], 0.f) << k;
        EXPECT_EQ(nightSun[k], 0.f) << k;
    }
}

} // namespace
