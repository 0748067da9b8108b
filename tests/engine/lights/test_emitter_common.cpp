// What every light reads from its node: units and their scales, the radius
// ramp, falloff, weights, flags and colour, and the light's own hit.

#include "tests/engine/material_fixture.h"

#include "engine/base/emitter.h"

#include "core/system/tq_logging.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

// A minimal concrete light: the hooks are stubs, so the values the tests read come from what the
// Emitter constructor takes from the node, and onHit is the base's own. A field that no longer
// shows up here was lost in the base, not in a subclass.
class TestEmitter final : public Emitter {
public:
    explicit TestEmitter(tq::quelt_sdk::Node node) : Emitter(std::move(node)) {}
    using Material::onEvaluate;
    using Material::onSample;
    // No test here calls it: flags such as evaluatedAtHit must already stand in lightFlags after
    // construction.
    void onPrepare() override { flags |= prepared; }
    // Declaring one overload hides the base's others of that name; the using lines above keep them
    // visible beside these overrides.
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
    double onTrace(SpecF&, double3&, double3&, double3&, TangentFrame const&, double2) const override { return 0; }
    bool onRadianceRequireChannelsUV() const override { return false; }
    void onRadianceByHit(SpecF&, MaterialContext const&, float3) const override {}
    void onTraceRadiance(SpecF&, VectorizedData const&, EmitterSample const&, float3, float2 const*) const override {}
};

// Builds emitter nodes with the inputs the tests depend on; a test that needs another value adds
// the input again under the same name.
class EmitterCommon : public MaterialNodesTest {
protected:
    // The efficacy of 100 gives the watts and intensity checks their factor of 100. Illumination
    // is switched on, so noIllumination stays clear unless a test turns it off.
    Node emitterNode(char const* name, char const* unit, double efficacy = 100.0)
    {
        Node node = make("emitter", name);
        add(node, "unit", AttrType::String, String(unit));
        add(node, "efficacy", AttrType::Real, efficacy);
        add(node, "illumination", AttrType::Bool, true);
        return node;
    }
};

TEST(EmitterUnits, NamesIgnoreCaseAndUnknownOnesAreLuminance)
{
    // "lm" and the empty name match no unit and show the fallback. Case variants must reach the
    // same unit as the lower-case spelling.
    struct Case {
        char const* name;
        EnumEmitterUnit unit;
    } const cases[] = {
        {"lux", lux},         {"LUX", lux},         {"Lux", lux},       {"lumen", lumen},
        {"candela", candela}, {"Watts", watts},     {"exitance", exitance}, {"INTENSITY", intensity},
        {"radiance", radiance}, {"Source", source}, {"lm", luminance},  {"", luminance},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Emitter::unitsFromString(String(c.name)), c.unit) << c.name;
}

TEST(EmitterUnits, ScalesAgainstTheWhiteReference)
{
    // The two whites differ, so a unit divided by the wrong one fails: lumen gives 0.15915494 /
    // 200, about 0.000796, and watts 0.15915494 / 4, about 0.0398.
    double const l = 200.0;
    double const r = 4.0;
    // 1/(2π) at float precision, then widened, so that the divisions below run in double and round
    // to float once at the end.
    double const invTwoPi = double(0.15915494f);
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(lumen, l, r), float(invTwoPi / l));
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(lux, l, r), float(invTwoPi / l));
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(candela, l, r), float(1.0 / l));
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(luminance, l, r), float(1.0 / l));
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(watts, l, r), float(invTwoPi / r));
    EXPECT_FLOAT_EQ(Emitter::unitScaleFor(radiance, l, r), float(1.0 / r));
    // The one unit that looks at neither white.
    EXPECT_EQ(Emitter::unitScaleFor(source, l, r), 1.f);
    // No usable radiant white: the radiometric units keep 1; watts accept
    // exactly 1e-9, the others do not.
    EXPECT_EQ(Emitter::unitScaleFor(intensity, l, 0.0), 1.f);
    // At exactly 1e-9 exitance counts the white as unusable, while watts on the next line still
    // divides by it and gets about 1.6e8.
    EXPECT_EQ(Emitter::unitScaleFor(exitance, l, 1e-9), 1.f);
    EXPECT_NE(Emitter::unitScaleFor(watts, l, 1e-9), 1.f);
}

// Watts divide by the radiant white, which is the luminous white over the efficacy. With 100 that
// makes 0.15915494 / (luminous / 100), a hundred times the lumen scale; intensity stands to
// candela in the same way, without the 1/(2π).
TEST_F(EmitterCommon, WattsRadiateAsEfficacyTimesLumen)
{
    TestEmitter const lm{emitterNode("a", "lumen")};
    TestEmitter const w{emitterNode("b", "watts", 100.0)};
    TestEmitter const cd{emitterNode("c", "candela")};
    TestEmitter const i{emitterNode("d", "intensity", 100.0)};
    EXPECT_EQ(w.unit, watts);
    EXPECT_NE(w.lightFlags & perEmitterUnit, 0);
    // The luminous white is a divisor in the scales compared below, so it has to be above 0 for
    // the ratios to mean anything.
    EXPECT_GT(lm.whiteLuminous, 0.0);
    EXPECT_FLOAT_EQ(w.unitScale, 100.f * lm.unitScale);
    EXPECT_FLOAT_EQ(w.unitScale, float(double(0.15915494f) * 100.0 / w.whiteLuminous));
    // An emitter material's radiant white is its luminous one over the
    // efficacy, whatever its unit.
    WhiteReference const white = whiteEmissionReference();
    // The reference has a radiant white of its own, but the emitter does not take it over: the
    // next checks derive it from luminous and efficacy.
    EXPECT_GT(white.radiant, 0.0);
    EXPECT_EQ(w.whiteLuminous, white.luminous);
    EXPECT_DOUBLE_EQ(w.whiteRadiant, white.luminous / 100.0);
    EXPECT_DOUBLE_EQ(lm.whiteRadiant, white.luminous / 100.0);
    EXPECT_FLOAT_EQ(i.unitScale, 100.f * cd.unitScale);

    // An efficacy of 0 is held at the lowest possible one: the scale stays
    // finite and above 0 instead of collapsing.
    TestEmitter const zero{emitterNode("e", "watts", 0.0)};
    EXPECT_GT(zero.unitScale, 0.f);
    // Dividing by an efficacy of 0 would make the radiant white infinite and the scale 0. With the
    // floor in place, minEfficacy takes the part that 100 plays above.
    EXPECT_FLOAT_EQ(zero.unitScale, minEfficacy * lm.unitScale);

    // Units per area carry no per-emitter flag.
    TestEmitter const perArea{emitterNode("f", "lux")};
    EXPECT_EQ(perArea.lightFlags & perEmitterUnit, 0);
}

TEST_F(EmitterCommon, SourceUnitAndColourFlags)
{
    TestEmitter const upper{emitterNode("a", "Source")};
    EXPECT_EQ(upper.unit, source);
    EXPECT_EQ(upper.unitScale, 1.f);
    // The unit name ignores case, but the plain-colour flag does not: "Source" gets the unit and
    // the scale of 1 without the flag, "source" gets both.
    EXPECT_EQ(upper.lightFlags & sourceUnitPlainColor, 0);

    TestEmitter const plain{emitterNode("b", "source")};
    EXPECT_NE(plain.lightFlags & sourceUnitPlainColor, 0);
    EXPECT_EQ(plain.lightFlags & (evaluatedAtHit | noIllumination), 0);

    // A temperature or spd colour is not plain and not evaluated per hit;
    // any other connected colour is, and so is a connected opacity.
    for (char const* spectral : {"temperature", "spd"}) {
        Node warm = emitterNode((std::string("c-") + spectral).c_str(), "source");
        Node source = make(spectral, (std::string("t-") + spectral).c_str());
        // The white given here is only the constant beneath the connection; it is the type of the
        // connected node that decides the flags.
        add(warm, "color", AttrType::Rgba, tq::math::Rgbad{{1, 1, 1, 1}}).connect(source.output(String("outColor")));
        TestEmitter const fromSpectrum{warm};
        EXPECT_EQ(fromSpectrum.lightFlags & (sourceUnitPlainColor | evaluatedAtHit), 0) << spectral;
    }

    Node textured = emitterNode("d", "lux");
    Node colour = make("testColour", "k");
    add(textured, "color", AttrType::Rgba, tq::math::Rgbad{{1, 1, 1, 1}}).connect(colour.output(String("out")));
    EXPECT_NE(TestEmitter{textured}.lightFlags & evaluatedAtHit, 0);

    Node seeThrough = emitterNode("e", "lux");
    add(seeThrough, "opacity", AttrType::Real, 100.0).connect(valueOutput("v", 0.5));
    EXPECT_NE(TestEmitter{seeThrough}.lightFlags & evaluatedAtHit, 0);

    Node dark = emitterNode("f", "lux");
    // Adding the input a second time replaces the true that emitterNode set.
    add(dark, "illumination", AttrType::Bool, false);
    EXPECT_NE(TestEmitter{dark}.lightFlags & noIllumination, 0);
}

// On a pointLight node the unit and the diffuse weight are not taken up: "watts" still ends as
// luminance, and a diffuse of 10 leaves the weight at 1, where an emitter node would read it as a
// percentage.
TEST_F(EmitterCommon, LightNodesUseLuminance)
{
    Node node = make("pointLight", "p");
    add(node, "unit", AttrType::String, String("watts"));
    add(node, "diffuse", AttrType::Real, 10.0);
    TestEmitter const e{node};
    EXPECT_EQ(e.unit, luminance);
    EXPECT_EQ(e.diffuseWeight, 1.f);
    EXPECT_FLOAT_EQ(e.unitScale, float(1.0 / e.whiteLuminous));
    EXPECT_EQ(e.lightFlags, 0);
}

// At namespace scope because the log callback is a plain function that cannot capture a test's
// locals.
std::atomic<int> rampErrors{0};

// Counts only errors that carry the ramp's own wording, so unrelated log output during the test
// cannot change the result.
void countRampErrors(void*, tq::LogType type, char const* text)
{
    if (type == tq::LogType::Error && std::strstr(text, "(expected rampInOut)") != nullptr)
        ++rampErrors;
}

TEST_F(EmitterCommon, RadiusRamp)
{
    Node node = emitterNode("a", "lux");
    Node ramp = make("rampInOut", "r");
    // The ramp's unit applies to all four distances: 10 cm is stored as 0.1 and 300 cm as 3.0.
    add(ramp, "unit", AttrType::String, String("centimeter"));
    EXPECT_TRUE(ramp.findInput(String("in.start")).set(10.0));
    EXPECT_TRUE(ramp.findInput(String("in.end")).set(20.0));
    EXPECT_TRUE(ramp.findInput(String("out.start")).set(300.0));
    EXPECT_TRUE(ramp.findInput(String("out.end")).set(400.0));
    add(node, "radius", AttrType::Node, ramp);
    TestEmitter const e{node};
    EXPECT_DOUBLE_EQ(e.rampInStart, 0.1);
    EXPECT_DOUBLE_EQ(e.rampInEnd, 0.2);
    EXPECT_DOUBLE_EQ(e.rampOutStart, 3.0);
    EXPECT_DOUBLE_EQ(e.rampOutEnd, 4.0);
    EXPECT_NE(e.lightFlags & hasRadiusRamp, 0);

    // Another node type: one error per set-up, and the default ramp.
    Node wrong = emitterNode("b", "lux");
    // As a scene file can hold it: the SDK's setters refuse the type.
    add(wrong, "radius", AttrType::Node, Node()).get()->setNode(make("filterCaustics", "f").get());
    rampErrors = 0;
    // Only its address matters: it identifies the subscription, and the same address must be
    // passed to unsubscribe.
    int context = 0;
    tq::subscribeLog(&context, &countRampErrors);
    tq::flushStartupMessages();
    // Reset again, so that anything delivered while subscribing or flushing is dropped and the
    // count covers the construction of `w` alone.
    rampErrors = 0;
    TestEmitter const w{wrong};
    tq::unsubscribeLog(&context);
    EXPECT_EQ(rampErrors.load(), 1);
    EXPECT_EQ(w.rampInStart, 0.0);
    EXPECT_EQ(w.rampInEnd, 0.0);
    EXPECT_EQ(w.rampOutStart, 1.0);
    EXPECT_EQ(w.rampOutEnd, 1.0);
    EXPECT_EQ(w.lightFlags & hasRadiusRamp, 0);
}

TEST_F(EmitterCommon, FalloffWeightsCausticsAndColour)
{
    // Falloff names are case-sensitive, unlike units: "Linear" falls back to quadratic just as an
    // empty name does.
    struct Case {
        char const* falloff;
        EnumEmitterFalloff expected;
    } const falloffs[] = {{"linear", linear}, {"constant", constant}, {"Linear", quadratic}, {"", quadratic}};
    // Gives each node its own name, f0 to f3.
    int n = 0;
    for (Case const& c : falloffs) {
        Node node = emitterNode(("f" + std::to_string(n++)).c_str(), "lux");
        add(node, "falloff", AttrType::String, String(c.falloff));
        EXPECT_EQ(TestEmitter{node}.falloff, c.expected) << c.falloff;
    }

    Node node = emitterNode("w", "lux");
    // Weights are percentages held at 1 at the top: 150 becomes 1.5 and then 1, while 40 becomes
    // 0.4.
    add(node, "diffuse", AttrType::Real, 150.0);
    add(node, "specular", AttrType::Real, 40.0);
    // One channel above 1, one inside the range and one below 0: the first is cut to 1, but the
    // negative one is kept as it is. colourSpectrum later cuts negative lanes to 0.
    add(node, "color", AttrType::Rgba, tq::math::Rgbad{{2.0, 0.5, -1.0, 1.0}});
    Node filter = make("filterCaustics", "fc");
    EXPECT_TRUE(filter.findInput(String("direct")).set(false));
    EXPECT_TRUE(filter.findInput(String("indirect")).set(true));
    add(node, "caustics", AttrType::Node, filter);
    TestEmitter const e{node};
    EXPECT_EQ(e.diffuseWeight, 1.f);
    EXPECT_FLOAT_EQ(e.specularWeight, 0.4f);
    EXPECT_NE(e.lightFlags & weightedContribution, 0);
    EXPECT_EQ(e.lightFlags & (noDirectCaustics | noIndirectCaustics), noDirectCaustics);
    EXPECT_EQ(e.baseColor.r, 1.f);
    EXPECT_EQ(e.baseColor.g, 0.5f);
    EXPECT_EQ(e.baseColor.b, -1.f);
    EXPECT_EQ(e.colorInput.name(), String("color"));
}

TEST_F(EmitterCommon, HitNormalisesAndRefusesTheTangentPlane)
{
    TestEmitter const e{emitterNode("a", "lux")};
    ScriptedRandom rng;
    SpecF const outer = specFilled(1.f);
    auto big = makeContext();
    MaterialContext& ctx = big->context;
    ctx.innerIor = nullptr;
    // The direction has length 5, so (0, 3, 4) must arrive as (0, 0.6, 0.8) in the frame around
    // +z.
    ASSERT_TRUE(e.onHit(ctx, rng, float3{0.f, 3.f, 4.f}, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
    EXPECT_NEAR(ctx.woLocal.y, 0.6f, 1e-6f);
    EXPECT_NEAR(ctx.woLocal.z, 0.8f, 1e-6f);
    // The indices are the light's business: left alone.
    EXPECT_EQ(ctx.outerIor, nullptr);
    EXPECT_EQ(ctx.innerIor, nullptr);
    EXPECT_EQ(ctx.hitFlags, 0u);

    // In the tangent plane, behind the surface, and a zero vector that has no direction to
    // normalise: none has a positive cosine with the normal.
    for (float3 const wo : {float3{1.f, 0.f, 0.f}, float3{0.f, 0.f, -2.f}, float3{0.f, 0.f, 0.f}}) {
        // A marker value: if it is still there afterwards, the refused hit wrote nothing to
        // woLocal.
        ctx.woLocal = float3{7.f, 7.f, 7.f};
        EXPECT_FALSE(e.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false));
        EXPECT_EQ(ctx.woLocal.z, 7.f);
    }
}

TEST(EmitterSpectrum, ColourSpectrumAndAreaDivision)
{
    // The three bases share no lane and repeat every four; lanes 3 and 7 belong to no primary and
    // must come out as 0.
    SpecF const red{{1, 0, 0, 0, 1, 0, 0, 0}};
    SpecF const green{{0, 1, 0, 0, 0, 1, 0, 0}};
    SpecF const blue{{0, 0, 1, 0, 0, 0, 1, 0}};
    // Filled with 9 so that a lane left unwritten shows up.
    SpecF out = specFilled(9.f);
    colourSpectrum(out, Rgb{2.f, 0.5f, -1.f}, red, green, blue);
    // Lane 0 is 2 · 1, lane 1 is 0.5 · 1, and lane 2 would be -1 and is cut to 0.
    float const expected[8] = {2.f, 0.5f, 0.f, 0.f, 2.f, 0.5f, 0.f, 0.f};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    // The same through a wavelength set of the path.
    VectorizedData spectral{};
    for (std::size_t i = 0; i < 8; ++i) {
        spectral.wavelength[i] = 400.f + 40.f * float(i);
        spectral.emissionRed[i] = red[i];
        spectral.emissionGreen[i] = green[i];
        spectral.emissionBlue[i] = blue[i];
    }
    SpecF fromSet = specFilled(9.f);
    colourSpectrum(fromSet, Rgb{2.f, 0.5f, -1.f}, spectral);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(fromSet[i], expected[i]) << i;

    // Every lane of both halves is kept apart and is the one-lane
    // max(0, v) bit for bit: a NaN and -0 give +0, large values stay.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    VectorizedData lanes{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Red runs from -0.5 to 1.25 so that lanes fall on both sides of 0; green holds a -0 in
        // lane 0, where red and blue are negative too.
        lanes.emissionRed[i] = -0.5f + 0.25f * float(i);
        lanes.emissionGreen[i] = i == 0 ? -0.f : 0.125f * float(i % 3);
        lanes.emissionBlue[i] = i == 0 ? -3.f : 3.f;
    }
    // In turn: mixed signs, a NaN in every lane, a sum of exactly -0 in lane 0, and values up to
    // about 4.4e30 that must not be clipped.
    for (Rgb const c : {Rgb{1.f, 1.f, 0.f}, Rgb{nan, 1.f, 1.f}, Rgb{0.f, 1.f, 0.f}, Rgb{1e30f, 1e30f, 1e30f}}) {
        SpecF spread = specFilled(9.f);
        colourSpectrum(spread, c, lanes);
        for (std::size_t i = 0; i < 8; ++i) {
            float const v = c.r * lanes.emissionRed[i] + c.g * lanes.emissionGreen[i] + c.b * lanes.emissionBlue[i];
            // The order of the arguments matters: std::max returns the first unless it is less
            // than the second, so NaN and -0 both yield the +0 given first. Swapped, they would
            // pass through.
            float const one = std::max(0.f, v);
            // Compared as bits because == takes -0 and +0 for equal.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(spread[i]), std::bit_cast<std::uint32_t>(one)) << i;
        }
    }

    EXPECT_FLOAT_EQ(perArea(10.f, 4.0), 2.5f);
    // An area this small counts as none, so the result is 0 and not 1e31.
    EXPECT_EQ(perArea(10.f, 1e-30), 0.f);
}

} // namespace
