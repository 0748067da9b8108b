// The area light: its radiance in the light units, its inputs read per hit,
// the tabulated temperature and spd spectra, the projector cone, and where
// its light paths go.

#include "tests/engine/lights/light_test_support.h"

#include "tests/engine/bsdf_harness.h"

#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/geometry/quad_surface.h"
#include "engine/lights/emitter_area.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "quelt_sdk/model/node.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace tq::quelt;
using namespace light_test;
using engine_test::makeContext;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

class AreaLight : public LightNodesTest {
protected:
    Node emitter(char const* name, char const* unit, double energy)
    {
        Node node = make("emitter", name);
        EXPECT_TRUE(node.findInput(String("unit")).set(String(unit)));
        EXPECT_TRUE(node.findInput(String("energy")).set(energy));
        return node;
    }

    Node projector(char const* name, double aperture, char const* energy, char const* type = "emitterProjector")
    {
        Node node = make(type, name);
        EXPECT_TRUE(node.findInput(String("aperture")).set(aperture));
        EXPECT_TRUE(node.findInput(String("energy")).set(String(energy)));
        return node;
    }

    // A temperature or spd node with the core library's procedures, prepared
    // as a render prepares its nodes.
    Node spectralNode(char const* type, char const* name)
    {
        EXPECT_TRUE(queltCoreNodesLinked());
        Node node(sdk->createNode(String(type), String(name), String()));
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    static void prepare(Node const& node)
    {
        auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(node.get());
        ASSERT_NE(internal, nullptr);
        ASSERT_TRUE(internal->nodePrep());
    }

    static void colourFrom(Node& light, Node const& source)
    {
        ASSERT_TRUE(light.findInput(String("color")).connect(source.output(String("outColor"))));
    }

    // The radiance toward a shading point straight in front of the light,
    // `cosine` off its normal.
    static SpecF towardPoint(EmitterArea const& light, Instance const& instance, float cosine = 1.f)
    {
        SampleEmitterDL s = facingSample(instance, cosine);
        SpecF out = specFilled(-1.f);
        light.onRadianceByDL(out, emissionLanes(), s);
        return out;
    }
};

// S · E · unitScale, over the emitting area for the units that are totals.
TEST_F(AreaLight, RadianceInTheLightUnits)
{
    struct Case {
        char const* unit;
        double area;
        bool perArea;
    } const cases[] = {
        {"lumen", 2.0, true},      {"lux", 2.0, false},   {"candela", 0.5, true}, {"luminance", 0.5, false},
        {"watts", 4.0, true},      {"radiance", 4.0, false}, {"source", 2.0, false},
        // A total over no area is no light, not an infinite radiance.
        {"lumen", 1e-25, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " over " + std::to_string(c.area));
        Node node = emitter("panel", c.unit, 300.0);
        ASSERT_TRUE(node.findInput(String("color")).set(tq::math::Rgbad{{1.0, 0.5, 0.25, 1.0}}));
        EmitterArea const light(node);
        Placed const placed(c.area);
        SpecF const out = towardPoint(light, placed.instance);
        double e = 300.0 * light.unitScale;
        if (c.perArea)
            e = c.area < 1e-24 ? 0.0 : e / c.area;
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(out.v[k], laneColour(k, {1.f, 0.5f, 0.25f}) * e, 1e-5 * e) << k;
        // A hit sees the same radiance.
        SpecF const hit = hitRadiance(light, placed.instance);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(hit.v[k], out.v[k], 1e-5 * e) << k;
    }
}

// Connected colour and energy are read where the light is hit or sampled;
// the opacity scales what direct lighting receives, and none at all is no
// light.
TEST_F(AreaLight, ConnectedInputsAreReadAtTheHitAndTheSample)
{
    Node node = emitter("panel", "source", 1.0);
    ASSERT_TRUE(node.findInput(String("color")).connect(paintOutput("paint", {0.5, 0.25, 1.0})));
    ASSERT_TRUE(node.findInput(String("energy")).connect(valueOutput("watts", 40.0)));
    Node seen = emitter("seen", "source", 1.0);
    ASSERT_TRUE(seen.findInput(String("opacity")).connect(valueOutput("alpha", 0.25)));
    Node gone = emitter("gone", "source", 1.0);
    ASSERT_TRUE(gone.findInput(String("opacity")).connect(valueOutput("none", 0.0)));

    EmitterArea painted(node);
    painted.onPrepare();
    EXPECT_NE(painted.hitNeeds & needsHitContext, 0);
    EXPECT_TRUE(painted.energyConnected);
    EXPECT_EQ(painted.flags & constantColor, 0);
    EXPECT_TRUE(painted.onRadianceRequireChannelsUV());
    Placed const placed(1.0);
    SpecF const sampled = towardPoint(painted, placed.instance);
    SpecF const hit = hitRadiance(painted, placed.instance);
    for (int k = 0; k < 8; ++k) {
        float const expected = laneColour(k, {0.5f, 0.25f, 1.f}) * 40.f;
        EXPECT_NEAR(sampled.v[k], expected, 1e-4f) << k;
        EXPECT_NEAR(hit.v[k], expected, 1e-4f) << k;
    }

    EmitterArea const halfSeen(seen);
    SpecF const faint = towardPoint(halfSeen, placed.instance);
    for (float v : faint.v)
        EXPECT_NEAR(v, 0.25f, 1e-6f);
    EmitterArea const unseen(gone);
    for (float v : towardPoint(unseen, placed.instance).v)
        EXPECT_EQ(v, 0.f);

    // Nothing connected: the hit needs no evaluation context.
    EmitterArea plain(emitter("plain", "lux", 1.0));
    plain.onPrepare();
    EXPECT_EQ(plain.hitNeeds, 0);
    EXPECT_NE(plain.flags & constantColor, 0);
}

// The back of the emitting surface emits nothing.
TEST_F(AreaLight, TheBackSideIsDark)
{
    EmitterArea const light(emitter("panel", "lux", 100.0));
    Placed const placed(1.0);
    auto big = makeContext();
    MaterialContext& ctx = big->context;
    ctx.spectral = &emissionLanes();
    ctx.hitData = &placed.instance;
    ScriptedRandom rng;
    SpecF const ior = specFilled(1.f);
    EXPECT_FALSE(light.onHit(ctx, rng, float3{0.f, 0.6f, -0.8f}, float3{0.f, 0.f, 1.f}, ior, nullptr, 0, false));
    // Seen from behind, direct lighting gets nothing either.
    SampleEmitterDL behind = facingSample(placed.instance, 1.f);
    behind.direction = float3{0.f, 0.f, 1.f};
    SpecF out;
    EmitterArea const projected(withProjector(emitter("p", "lux", 1.0), projector("cone", 90.0, "focus")));
    projected.onRadianceByDL(out, emissionLanes(), behind);
    for (float v : out.v)
        EXPECT_EQ(v, 0.f);
}

// A temperature colour: the black body's shape at the table's wavelengths,
// scaled to the white's luminous value except in the unit "source", where
// the node's own values stay. The path's wavelengths read the table by bin.
TEST_F(AreaLight, TemperatureColoursAreTabulatedFromTheirBlackBody)
{
    Node warm = spectralNode("temperature", "warm");
    ASSERT_TRUE(warm.findInput(String("value")).set(3000.0));
    prepare(warm);
    // Planck's radiance per metre of wavelength, halved as the node gives it.
    auto planck = [](double nm) {
        double const h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23, l = nm * 1e-9;
        return h * c * c / std::pow(l, 5) / std::expm1(h * c / (l * k * 3000.0));
    };

    Node asIs = emitter("asIs", "source", 1.0);
    colourFrom(asIs, warm);
    EmitterArea const raw(asIs);
    ASSERT_TRUE(raw.usesSpectralTable());
    ASSERT_FALSE(raw.temperatureNode.isNull());
    for (unsigned i : {0u, 64u, 128u, 200u, 255u}) {
        double const nm = 380.0 + i * (345.0 / 255.0);
        EXPECT_NEAR(raw.spectralTable[i] / planck(nm), 1.0, 2e-4) << nm << " nm";
    }

    Node scaled = emitter("scaled", "lux", 1.0);
    colourFrom(scaled, warm);
    EmitterArea const light(scaled);
    UniformSpectrum table;
    ASSERT_TRUE(table.create(EmitterArea::spectralBins, 380.0, 725.0));
    for (unsigned i = 0; i < EmitterArea::spectralBins; ++i)
        table.values[i] = light.spectralTable[i];
    EXPECT_NEAR(SpectrumTools::RadiometricToPhotometric(table) / light.whiteLuminous, 1.0, 1e-4);
    EXPECT_NEAR(light.spectralTable[200] / light.spectralTable[50], raw.spectralTable[200] / raw.spectralTable[50],
                1e-4);

    // Each wavelength of a set takes its own bin, whatever the colour's RGB.
    Placed const placed(1.0);
    SpecF const out = towardPoint(light, placed.instance);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(out.v[k], light.spectralTable[emissionLanes().index[k]] * light.unitScale,
                    1e-6 * light.spectralTable[emissionLanes().index[k]] * light.unitScale)
            << k;
}

// An spd written out by hand, and one without points, which is no light.
TEST_F(AreaLight, SpdColoursAreTabulatedAndAnEmptyOneIsBlack)
{
    Node measured = spectralNode("spd", "measured");
    ASSERT_TRUE(measured.findInput(String("type")).set(String("data")));
    ASSERT_TRUE(measured.findInput(String("data")).set(String("380\t1\n560\t3\n725\t2\n")));
    prepare(measured);
    Node asIs = emitter("asIs", "Source", 1.0);
    colourFrom(asIs, measured);
    EmitterArea const raw(asIs);
    ASSERT_FALSE(raw.spdNode.isNull());
    EXPECT_NEAR(raw.spectralTable[0], 1.f, 1e-5f);
    EXPECT_NEAR(raw.spectralTable[255], 2.f, 1e-5f);
    // 560 nm lies between bins 133 and 134: the line from 1 at 380 nm rises
    // by 2 over 180 nm.
    double const nm = 380.0 + 133 * (345.0 / 255.0);
    EXPECT_NEAR(raw.spectralTable[133], 1.0 + 2.0 * (nm - 380.0) / 180.0, 1e-4);

    Node empty = spectralNode("spd", "empty");
    ASSERT_TRUE(empty.findInput(String("type")).set(String("data")));
    ASSERT_TRUE(empty.findInput(String("data")).set(String("")));
    prepare(empty);
    for (char const* unit : {"source", "lumen"}) {
        SCOPED_TRACE(unit);
        Node dark = emitter("dark", unit, 1000.0);
        colourFrom(dark, empty);
        EmitterArea const light(dark);
        ASSERT_TRUE(light.usesSpectralTable());
        Placed const placed(1.0);
        for (float v : towardPoint(light, placed.instance).v)
            EXPECT_EQ(v, 0.f);
    }

    // A spectrum of zeros has no luminous value to scale to: still dark,
    // and finite.
    Node zero = spectralNode("spd", "zero");
    ASSERT_TRUE(zero.findInput(String("type")).set(String("data")));
    ASSERT_TRUE(zero.findInput(String("data")).set(String("380\t0\n725\t0\n")));
    prepare(zero);
    Node black = emitter("black", "lux", 1000.0);
    colourFrom(black, zero);
    EmitterArea const none(black);
    for (float v : none.spectralTable)
        EXPECT_EQ(v, 0.f);
}

// The projector's aperture, type and energy mode, and its cone as direct
// lighting sees it.
TEST_F(AreaLight, ProjectorConeAndEnergy)
{
    struct Case {
        char const* what;
        double aperture;
        char const* energy;
        char const* type;
        bool projects;
        double usedAperture;
        bool focus;
    } const cases[] = {
        {"wide open", 180.0, "focus", "emitterProjector", true, 179.9999, true},
        {"shut", 0.0, "waste", "emitterProjector", true, 0.1, false},
        {"upper case", 90.0, "FOCUS", "emitterProjector", true, 90.0, true},
        {"derived type", 90.0, "focus", "testProjector", false, 0.0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node const cone = projector("cone", c.aperture, c.energy, c.type);
        EmitterArea const light(withProjector(emitter("p", "lux", 1.0), cone));
        EXPECT_EQ(light.projection, c.projects ? 1u : 0u);
        float const expected = c.projects ? float(std::cos(c.usedAperture * std::numbers::pi / 360.0)) : 0.f;
        EXPECT_FLOAT_EQ(light.cosHalfAperture, expected);
        EXPECT_EQ(light.focusEnergy, c.focus);
    }

    // Aperture 90: the hemisphere's energy inside the 45° cone, nothing
    // outside it; "waste" keeps the plain radiance inside.
    Placed const placed(1.0);
    EmitterArea const plain(emitter("plain", "lux", 1.0));
    EmitterArea const focused(withProjector(emitter("f", "lux", 1.0), projector("cf", 90.0, "focus")));
    EmitterArea const wasted(withProjector(emitter("w", "lux", 1.0), projector("cw", 90.0, "waste")));
    float const base = towardPoint(plain, placed.instance, 0.9f).v[0];
    ASSERT_GT(base, 0.f);
    EXPECT_NEAR(towardPoint(focused, placed.instance, 0.9f).v[0] / base, 1.0 / (1.0 - std::sqrt(0.5)), 1e-4);
    EXPECT_NEAR(towardPoint(wasted, placed.instance, 0.9f).v[0] / base, 1.0, 1e-6);
    for (float v : towardPoint(focused, placed.instance, 0.6f).v)
        EXPECT_EQ(v, 0.f);
    EXPECT_NEAR(focused.projectorFactor(0.9f), 3.4142135f, 1e-4f);

    // A rectangle's cone test: a point whose cone misses the rectangle does
    // not see the light at all; one above it sees a footprint.
    QuadSurface quad;
    quad.width = 1.f;
    quad.height = 1.f;
    Instance onQuad;
    onQuad.intersector = &quad;
    EmitterDataDL data{};
    EXPECT_FALSE(focused.onIsVisibleByAperture(data, float3{3.f, 0.f, 1.f}, onQuad));
    EXPECT_TRUE(focused.onIsVisibleByAperture(data, float3{0.2f, 0.f, 1.f}, onQuad));
    EXPECT_TRUE(data.hasAperture);
    EXPECT_NEAR(data.aperture.radius, 1.0, 1e-5);
    EXPECT_TRUE(plain.onIsVisibleByAperture(data, float3{3.f, 0.f, 1.f}, onQuad));
    EXPECT_FALSE(data.hasAperture);
}

TEST_F(AreaLight, SmoothnessFollowsTheProjector)
{
    EXPECT_EQ(EmitterArea(emitter("plain", "lux", 1.0)).onSmoothness(), 0.f);
    EmitterArea const narrow(withProjector(emitter("n", "lux", 1.0), projector("cn", 12.0, "focus")));
    EXPECT_FLOAT_EQ(narrow.onSmoothness(), 0.994f);
    EmitterArea const wide(withProjector(emitter("w", "lux", 1.0), projector("cw", 90.0, "focus")));
    EXPECT_FLOAT_EQ(wide.onSmoothness(), float(std::sqrt(0.5)));
}

// Light paths: the projector's cone and the cosine hemisphere inside the
// scene sphere each follow their density.
TEST_F(AreaLight, LightPathDirectionsFollowTheirDensity)
{
    EmitterArea plain(emitter("plain", "lux", 1.0));
    plain.sceneCenter = double3{0.0, 0.0, 0.0};
    plain.sceneRadius = 10.0;
    EmitterArea cone(withProjector(emitter("c", "lux", 1.0), projector("cc", 60.0, "focus")));
    TangentFrame const frame(float3{0.6f, 0.f, 0.8f});
    struct Case {
        char const* what;
        EmitterArea const* light;
    } const cases[] = {{"inside the scene", &plain}, {"projector", &cone}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        double3 position{1.0, 2.0, 3.0};
        auto const sample = [&](double3& local) {
            SpecF weight;
            double3 origin, direction;
            double const pdf = c.light->onTrace(weight, origin, position, direction, frame, {u01(random), u01(random)});
            if (!(pdf > 0.0))
                return false;
            local = toLocal(frame, direction);
            EXPECT_NEAR(weight.v[0], local.z / pdf, 1e-3 * weight.v[0]);
            return true;
        };
        auto const pdf = [&](double3 const& local) { return c.light->onTracePdf(local, position, frame); };
        engine_test::bsdf::ChiSquareResult const r = engine_test::bsdf::chiSquareSphere(sample, pdf, 200000);
        EXPECT_GT(r.pValue, engine_test::bsdf::chiSquareThreshold(2)) << r.chi2 << " over " << r.dof << ", " << r.worst;
    }
}

// From outside the scene sphere a light path aims at it through a disk
// across the sphere: the weight is the emission cosine over the disk
// point's density as a solid angle, so the weights average to the cosine's
// integral over the sphere's cone.
TEST_F(AreaLight, LightPathsFromOutsideAimAtTheScene)
{
    EmitterArea light(emitter("far", "lux", 1.0));
    light.sceneCenter = double3{1.0, -2.0, 0.5};
    light.sceneRadius = 1.0;
    double const d = 4.0;
    // The light faces the sphere's centre along its normal.
    double3 position = light.sceneCenter - double3{0.0, 0.0, d};
    TangentFrame const frame(float3{0.f, 0.f, 1.f});
    double const sinCone = light.sceneRadius / d;
    double const diskRadius = light.sceneRadius / std::sqrt(1.0 - sinCone * sinCone);

    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    double sum = 0.0;
    int const n = 200000;
    for (int i = 0; i < n; ++i) {
        SpecF weight;
        double3 origin, direction;
        double const x = light.onTrace(weight, origin, position, direction, frame, {u01(random), u01(random)});
        ASSERT_GT(x, 0.0);
        double const cosEmit = direction.z;
        ASSERT_NEAR(weight.v[0] * x, cosEmit, 1e-5);
        if (i < 100) {
            // The disk point lies a little more than the sphere's radius
            // beyond the path's origin.
            double3 const p = origin + direction * (light.sceneRadius * 1.0005);
            ASSERT_NEAR(p.z, light.sceneCenter.z, 1e-5);
            double3 const toPoint = p - position;
            double const diskArea = std::numbers::pi * diskRadius * diskRadius;
            double const areaAsSolidAngle = dot(toPoint, toPoint) / (diskArea * direction.z);
            ASSERT_NEAR(x / areaAsSolidAngle, 1.0, 1e-4);
            // The path starts outside the sphere, toward it.
            double3 const fromCentre = origin - light.sceneCenter;
            ASSERT_GT(dot(fromCentre, fromCentre), light.sceneRadius * light.sceneRadius);
        }
        sum += weight.v[0];
    }
    // ∫ cos θ dω over a cone of half-angle α about the normal: π sin²α.
    EXPECT_NEAR(sum / n, std::numbers::pi * sinCone * sinCone, 0.005 * std::numbers::pi * sinCone * sinCone);
    // The density direct lighting weighs light paths by is the cone's own.
    double const cosCone = std::sqrt(1.0 - sinCone * sinCone);
    EXPECT_NEAR(light.onTracePdf(double3{0.0, 0.0, 1.0}, position, frame),
                1.0 / (2 * std::numbers::pi * (1 - cosCone)), 1e-9);
}

} // namespace
