/*
 * Checks the directional emitter by itself and linked to a colour dome: its angular size, its
 * radiance scale, its radiance and the density of the paths traced from it. The fixture's scene
 * supplies a node, an emitter is built from it, and onPrepare runs before radiance or paths are
 * asked for. In the linked cases a second emitter on a "sun" node is placed through an Instance
 * with a disc and handed to the dome, whose own sun radiance is then the expected value.
 */
#include "tests/engine/env_fixture.h"
#include "tests/engine/material_fixture.h"

#include "engine/sampling/sample_emitter_dl.h"

#include <cmath>

namespace {

using namespace env_test;
using namespace tq::quelt;

constexpr double degrees = 3.14159265358979323846 / 180.0;

class EmitterDirectionalTest : public EnvironmentNodesTest {
protected:
    Node light(double size, char const* output = "absolute")
    {
        Node node = make("directionalLight");
        setReal(node, "size", size);
        EXPECT_TRUE(node.findInput("output").set(output));
        return node;
    }
};

TEST_F(EmitterDirectionalTest, AngularSizeIsHeldWithinItsRange)
{
    struct Case {
        double size;
        double used;
    };
    // The first two sizes lie outside the range and are pulled to its ends, 0.0001 and 120
    // degrees, while 2 passes unchanged. The emitter answers in radians, so 120 degrees reads
    // about 2.094.
    for (Case const c : {Case{0.0, 0.0001}, Case{200.0, 120.0}, Case{2.0, 2.0}}) {
        EmitterDirectional e(light(c.size));
        EXPECT_DOUBLE_EQ(e.computeAngularSizeLight(), c.used * degrees) << c.size;
        EXPECT_FALSE(e.onIsSun());
    }
}

TEST_F(EmitterDirectionalTest, RadianceScaleKeepsThePowerOrTheRadiance)
{
    struct Case {
        char const* type;
        double size;
        char const* output;
        float scale;
        float tolerance;
    };
    double const sunSize = sunAngularDiameterDegrees;
    // "absolute" keeps the power: twice the diameter covers about four times the area, so the
    // scale falls to about a quarter. "scaleByArea" keeps the radiance, so 0.1 and 30 degrees both
    // give exactly 1e6. "Absolute" with a capital does the same, since the mode is compared with
    // its case. A sun starts from 1 where a directional light starts from 1e6.
    Case const cases[] = {
        {"sun", 2 * sunSize, "absolute", 0.24999f, 1e-5f},
        {"sun", sunSize, "absolute", 1.f, 1e-6f},
        {"directionalLight", sunSize, "absolute", 1e6f, 1.f},
        {"directionalLight", 2 * sunSize, "absolute", 0.24999e6f, 10.f},
        {"directionalLight", 0.1, "scaleByArea", 1e6f, 0.f},
        {"directionalLight", 30.0, "scaleByArea", 1e6f, 0.f},
        {"directionalLight", 30.0, "Absolute", 1e6f, 0.f},
    };
    for (Case const& c : cases) {
        Node node = make(c.type);
        setReal(node, "size", c.size);
        ASSERT_TRUE(node.findInput("output").set(c.output));
        EmitterDirectional e(node);
        e.onPrepare();
        EXPECT_TRUE(e.isPrepared());
        EXPECT_NEAR(e.radianceScale, c.scale, c.tolerance) << c.type << " " << c.size << " " << c.output;
    }
}

TEST_F(EmitterDirectionalTest, SkyDomeSunHasTheSunsSizeAndShadowSwitch)
{
    for (bool shadows : {true, false}) {
        Node sky = make("skyDome");
        ASSERT_TRUE(sky.findInput("sunShadows").set(shadows));
        EmitterDirectional e(sky);
        e.onPrepare();
        EXPECT_TRUE(e.onIsSun());
        EXPECT_DOUBLE_EQ(e.computeAngularSizeLight(), sunAngularDiameterDegrees * degrees);
        EXPECT_FLOAT_EQ(e.radianceScale, 1.f);
        // Switching the shadows off sets noIllumination, so the flag is the opposite of the input.
        // The mask keeps other bits of lightFlags out of the comparison.
        EXPECT_EQ((e.lightFlags & noIllumination) != 0, !shadows);
    }
}

TEST_F(EmitterDirectionalTest, NodelessSunIsEmpty)
{
    EmitterDirectional e;
    EXPECT_TRUE(e.node.isNull());
    EXPECT_FALSE(e.onIsSun());
    EXPECT_EQ(e.lobeCount, 0u);
    // A hit keeps its emission in a SpecF behind the MaterialContext, so the size asked for has to
    // cover both.
    EXPECT_EQ(e.contextSize, sizeof(MaterialContext) + sizeof(SpecF));
    // Re-initialised with a sun it becomes the scene's sun, with the sun's
    // colour; a sky's sun keeps no colour of an earlier node.
    ASSERT_TRUE(e.initialize(make("sun")));
    EXPECT_TRUE(e.onIsSun());
    EXPECT_FALSE(e.colorInput.isNull());
    ASSERT_TRUE(e.initialize(make("skyDome")));
    EXPECT_TRUE(e.onIsSun());
    EXPECT_TRUE(e.colorInput.isNull());
    EXPECT_FLOAT_EQ(e.lightColor.g, 1.f);
}

// Without an environment the light's own colour gives the radiance; with one,
// the environment's sun does, scaled by the light.
TEST_F(EmitterDirectionalTest, LinkedEnvironmentSuppliesAllRadiance)
{
    Node node = light(sunAngularDiameterDegrees);
    setColour(node, "color", 1.0, 0.5, 2.0);
    EmitterDirectional e(node);
    e.onPrepare();
    EXPECT_FLOAT_EQ(e.lightColor.b, 1.f) << "channels above 1 are clamped";

    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.wavelength[k] = 400.f + 40.f * k;
        v.index[k] = 32 * k;
        v.emissionRed[k] = 0.3f;
        v.emissionGreen[k] = 0.4f;
        v.emissionBlue[k] = 0.2f;
    }
    SampleEmitterDL sample{};
    sample.direction = float3{0.f, 0.6f, 0.8f};

    SpecF own;
    e.onRadianceByDL(own, v, sample);
    SpecF colour;
    colourSpectrum(colour, e.lightColor, v);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(own[k], colour[k] * static_cast<float>(e.radianceScale / e.whiteRadiant));

    Node sunNode = make("sun");
    Instance sun;
    EmitterDirectional sunEmitter(sunNode);
    DiskSurface disc;
    sun.material = &sunEmitter;
    sun.intersector = &disc;
    // The normal (0, -0.6, -0.8) faces the scene, which puts the sun at (0, 0.6, 0.8), exactly
    // where the sample looks.
    placeDisc(sun, 0, -0.6, -0.8);
    ColorDome dome;
    dome.initialize(make("colorDome"));
    // prepareSun goes first, because onPrepare fits the sky states to the elevation of the sun
    // recorded here.
    dome.prepareSun(&sun);
    dome.onPrepare(scene->view());
    e.environment = &dome;

    SpecF linked;
    e.onRadianceByDL(linked, v, sample);
    SpecF expected;
    // Only the light's scale enters the expected value; its colour (1, 0.5, 1) does not tint the
    // environment's sun.
    dome.onComputeSunRadiance(expected, v, sample.direction, e.radianceScale);
    SpecF traced;
    // onTraceRadiance takes the direction in which the light travels, the reverse of
    // sample.direction, and has to turn it round to reach the same point of the sun.
    e.onTraceRadiance(traced, v, EmitterSample{}, float3{0.f, -0.6f, -0.8f}, nullptr);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_GT(linked[k], 0.f);
        EXPECT_EQ(linked[k], expected[k]);
        EXPECT_EQ(traced[k], expected[k]);
    }
}

// A hit keeps the emission behind the context for the radiance by hit: the
// light's colour alone, or the linked environment's sun seen against the
// incoming direction.
TEST_F(EmitterDirectionalTest, HitKeepsTheEmissionForTheRadianceByHit)
{
    EmitterDirectional e(light(sunAngularDiameterDegrees));
    e.onPrepare();
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.wavelength[k] = 400.f + 40.f * k;
        v.index[k] = 32 * k;
        v.emissionRed[k] = v.emissionGreen[k] = v.emissionBlue[k] = 0.3f;
    }
    auto big = engine_test::makeContext();
    MaterialContext& ctx = big->context;
    // onHit gets no wavelength set as an argument, so this pointer has to be set before the hit.
    ctx.spectral = &v;
    ctx.frame = TangentFrame(float3{0.f, 0.f, -1.f});
    engine_test::ScriptedRandom rng;
    SpecF const outer = specFilled(1.f);
    float3 const wo{0.f, -0.6f, -0.8f};

    ASSERT_TRUE(e.onHit(ctx, rng, wo, ctx.frame.normal, outer, nullptr, 0, false));
    SpecF byHit;
    e.onRadianceByHit(byHit, ctx, wo);
    SpecF colour;
    e.colourRadiance(colour, v);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_GT(byHit[k], 0.f);
        EXPECT_EQ(byHit[k], colour[k]);
    }

    Instance sun;
    EmitterDirectional sunEmitter(make("sun"));
    DiskSurface disc;
    sun.material = &sunEmitter;
    sun.intersector = &disc;
    placeDisc(sun, 0, -0.6, -0.8);
    ColorDome dome;
    dome.initialize(make("colorDome"));
    dome.prepareSun(&sun);
    dome.onPrepare(scene->view());
    e.environment = &dome;
    // The emission is fixed when the hit is made. Linking the dome changes nothing for ctx until
    // onHit runs again and overwrites what the first hit kept.
    ASSERT_TRUE(e.onHit(ctx, rng, wo, ctx.frame.normal, outer, nullptr, 0, false));
    e.onRadianceByHit(byHit, ctx, wo);
    SpecF expected;
    dome.onComputeSunRadiance(expected, v, float3{0.f, 0.6f, 0.8f}, e.radianceScale);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_GT(byHit[k], 0.f);
        EXPECT_EQ(byHit[k], expected[k]);
    }
}

TEST_F(EmitterDirectionalTest, TracedPathsCrossTheSceneWithTheirDensity)
{
    EmitterDirectional e(light(1.0));
    e.sceneCenter = double3{1.0, 2.0, 0.5};
    e.sceneRadius = 2.0;
    // With a radius of 2 the scene's disc has the area 4π, so the inverse is about 0.0796. Radius
    // and inverse area describe the same disc and have to be changed together.
    e.sceneDiskAreaInv = 1.0 / (3.14159265358979323846 * 4.0);
    e.onPrepare();

    double3 position{1.0, 2.0, 10000.5};
    TangentFrame const frame(float3{0.f, 0.f, -1.f});
    for (double2 u : {double2{0.5, 0.5}, double2{0.1, 0.9}, double2{0.95, 0.3}, double2{0.2, 0.2}}) {
        SpecF weight = specFilled(-1.f);
        double3 origin{0, 0, 0};
        double3 direction{0, 0, 0};
        double const x = e.onTrace(weight, origin, position, direction, frame, u);
        ASSERT_GT(x, 0.0);
        double const cosEmit = -direction.z;
        // The frame's normal points down, so the emission cosine is -direction.z. The weight is
        // that cosine divided by the density x, and multiplying by x gives the cosine back.
        EXPECT_NEAR(weight[0] * x, cosEmit, 1e-6);
        EXPECT_EQ(weight[7], weight[0]);
        // The start lies just outside the scene's sphere, on the light's side.
        double const dx = origin.x - e.sceneCenter.x;
        double const dy = origin.y - e.sceneCenter.y;
        double const dz = origin.z - e.sceneCenter.z;
        EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), e.sceneRadius);
        EXPECT_GT(dz, 0.0);

        // onTracePdf expects the direction in the light's frame, so the world direction is
        // projected on the tangent, the bitangent and the normal.
        double3 const local{direction.x * frame.tangent.x + direction.y * frame.tangent.y +
                                direction.z * frame.tangent.z,
                            direction.x * frame.bitangent.x + direction.y * frame.bitangent.y +
                                direction.z * frame.bitangent.z,
                            direction.x * frame.normal.x + direction.y * frame.normal.y + direction.z * frame.normal.z};
        double const pdf = e.onTracePdf(local, position, frame);
        EXPECT_NEAR(pdf / x, 1.0, 1e-3);
    }
    // A direction facing away from the scene has no density.
    EXPECT_EQ(e.onTracePdf(double3{0, 0, -1}, position, frame), 0.0);
}

} // namespace
