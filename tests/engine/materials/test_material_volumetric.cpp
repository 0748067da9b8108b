// The volumetric material: what it reads of its node, the medium it opens at
// a hit and reports for a nested-media entry, and its pass-through boundary.

#include "tests/engine/material_fixture.h"

#include "engine/base/evaluate_context.h"
#include "engine/materials/material_volumetric.h"

#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cmath>
#include <functional>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

// Lanes 0–1 see only blue, 2–4 only green, 5–7 only red.
VectorizedData const& pureLanes()
{
    return engine_test::primaryLanes();
}

constexpr int blueLane = 0, greenLane = 3, redLane = 6;

class Volumetric : public MaterialNodesTest {
public:
    Node volume(char const* name = "fog") { return make("volumetricMaterial", name); }

    void set(Node& node, char const* input, double value) { EXPECT_TRUE(node.findInput(input).set(value)) << input; }
    void setRgb(Node& node, char const* input, double r, double g, double b)
    {
        EXPECT_TRUE(node.findInput(input).set(tq::math::Rgbad{{r, g, b, 1.0}})) << input;
    }
    void connect(Node& node, char const* input, double value)
    {
        std::string const source = std::string(node.name().buf()) + "_" + input;
        EXPECT_TRUE(node.findInput(input).connect(valueOutput(source.c_str(), value))) << input;
    }

    // The medium the material opens at a hit entering it, from the z-up
    // side.
    struct Entered {
        std::unique_ptr<MaterialContextBig> big = makeContext();
        MaterialContext& ctx = big->context;
        SpecF outer{{1.f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f}};
        bool hit = false;
    };
    static void enter(Entered& e, MaterialVolumetric const& m, SpecF const* inner = nullptr)
    {
        ScriptedRandom rng;
        e.ctx.spectral = &pureLanes();
        e.hit = m.onHit(e.ctx, rng, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, 1.f}, e.outer, inner, 0, false);
    }
};

TEST_F(Volumetric, ReadsItsNode)
{
    struct Case {
        char const* what;
        std::function<void(Volumetric&, Node&)> setUp;
        std::function<void(MaterialVolumetric const&, Entered const&)> check;
    } const cases[] = {
        {"defaults", [](Volumetric&, Node&) {},
         [](MaterialVolumetric const& m, Entered const& e) {
             EXPECT_FLOAT_EQ(m.scatteringDensity, 0.01f);
             EXPECT_EQ(m.absorptionDensity, 0.f);
             EXPECT_EQ(m.anisotropy, 0.f);
             // Grey scattering, nothing absorbed: extinction = scattering.
             EXPECT_FLOAT_EQ(e.ctx.scattering->v[greenLane], 0.005f);
             EXPECT_FLOAT_EQ(e.ctx.attenuation->v[greenLane], 0.005f);
         }},
        {"scattering density 0 stays above 0",
         [](Volumetric& t, Node& n) { t.set(n, "scatteringDensity", 0.0); },
         [](MaterialVolumetric const& m, Entered const&) { EXPECT_EQ(m.scatteringDensity, 1e-5f); }},
        {"scattering density 1, per 10 units",
         [](Volumetric& t, Node& n) { t.set(n, "scatteringDensity", 1.0); },
         [](MaterialVolumetric const& m, Entered const&) { EXPECT_FLOAT_EQ(m.scatteringDensity, 0.1f); }},
        {"connected scattering density 0",
         [](Volumetric& t, Node& n) { t.connect(n, "scatteringDensity", 0.0); },
         [](MaterialVolumetric const&, Entered const& e) {
             EXPECT_FLOAT_EQ(e.ctx.scattering->v[redLane], 0.5f * 1e-5f);
         }},
        {"connected scattering density 1",
         [](Volumetric& t, Node& n) { t.connect(n, "scatteringDensity", 1.0); },
         [](MaterialVolumetric const&, Entered const& e) { EXPECT_FLOAT_EQ(e.ctx.scattering->v[redLane], 0.05f); }},
        {"priority 5 ranks above every surface",
         [](Volumetric&, Node& n) { EXPECT_TRUE(n.findInput("priority").set(5LL)); },
         [](MaterialVolumetric const& m, Entered const&) { EXPECT_EQ(m.priority, 100000005); }},
        {"priority -2000000 is limited first",
         [](Volumetric&, Node& n) { EXPECT_TRUE(n.findInput("priority").set(-2000000LL)); },
         [](MaterialVolumetric const& m, Entered const&) { EXPECT_EQ(m.priority, 99000000); }},
        {"absorption colour red absorbs green and blue",
         [](Volumetric& t, Node& n) {
             t.setRgb(n, "absorptionColor", 1, 0, 0);
             t.set(n, "absorptionDensity", 2.0);
         },
         [](MaterialVolumetric const& m, Entered const& e) {
             EXPECT_EQ(m.absorption.r, 0.f);
             EXPECT_EQ(m.absorption.g, 1.f);
             EXPECT_EQ(m.absorption.b, 1.f);
             EXPECT_FLOAT_EQ(e.ctx.attenuation->v[redLane], 0.005f);
             EXPECT_FLOAT_EQ(e.ctx.attenuation->v[greenLane], 0.2f + 0.005f);
             EXPECT_FLOAT_EQ(e.ctx.attenuation->v[blueLane], 0.2f + 0.005f);
         }},
        {"anisotropy 3", [](Volumetric& t, Node& n) { t.set(n, "anisotropy", 3.0); },
         [](MaterialVolumetric const& m, Entered const& e) {
             EXPECT_EQ(m.anisotropy, 1.f);
             EXPECT_EQ(e.ctx.anisotropy, 1.f);
         }},
        {"anisotropy -7", [](Volumetric& t, Node& n) { t.set(n, "anisotropy", -7.0); },
         [](MaterialVolumetric const& m, Entered const&) { EXPECT_EQ(m.anisotropy, -1.f); }},
        {"a negative connected absorption density adds no energy",
         [](Volumetric& t, Node& n) {
             t.setRgb(n, "absorptionColor", 0, 0, 0);
             t.connect(n, "absorptionDensity", -2.0);
         },
         [](MaterialVolumetric const&, Entered const& e) {
             for (int l = 0; l < 8; ++l)
                 EXPECT_EQ(e.ctx.attenuation->v[l], e.ctx.scattering->v[l]) << l;
         }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const name = "fog" + std::to_string(index++);
        Node node = volume(name.c_str());
        c.setUp(*this, node);
        MaterialVolumetric m(node);
        ASSERT_TRUE(m.initialize());
        m.onPrepare();
        Entered e;
        enter(e, m);
        ASSERT_TRUE(e.hit);
        c.check(m, e);
    }
}

TEST_F(Volumetric, TheBoundaryIsAPassThroughThatOpensTheMedium)
{
    Node node = volume();
    set(node, "anisotropy", 0.4);
    MaterialVolumetric m(node);
    m.onPrepare();
    EXPECT_TRUE(m.isPrepared());
    EXPECT_EQ(m.sides, 0u);
    EXPECT_EQ(m.flags & (hasTransparency | trickyTransparency), hasTransparency);
    EXPECT_TRUE(m.onDefineVolume());
    EXPECT_EQ(m.lobeCount, 1u);
    EXPECT_GE(m.contextSize, sizeof(MaterialContext) + 3 * sizeof(SpecF));
    EXPECT_LE(m.contextSize, sizeof(MaterialContextBig));

    // Entering: the inside has the outside's index, and the medium's
    // coefficients are the context's.
    Entered e;
    enter(e, m);
    ASSERT_TRUE(e.hit);
    EXPECT_NE(e.ctx.hitFlags & hitOpenedVolume, 0u);
    EXPECT_EQ(e.ctx.mediumKind, mediumVolumetric);
    EXPECT_FLOAT_EQ(e.ctx.anisotropy, 0.4f);
    ASSERT_NE(e.ctx.innerIor, nullptr);
    ASSERT_NE(e.ctx.innerIor, &e.outer);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(e.ctx.innerIor->v[l], e.outer.v[l]);
    ASSERT_NE(e.ctx.attenuation, nullptr);
    ASSERT_NE(e.ctx.scattering, nullptr);

    MaterialSample s{};
    ScriptedRandom rng;
    m.onSample(s, rng, e.ctx);
    EXPECT_EQ(s.pdf, 1.f);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(s.weight.v[l], 1.f);
    EXPECT_EQ(s.wi.x, -e.ctx.woLocal.x);
    EXPECT_EQ(s.wi.y, -e.ctx.woLocal.y);
    EXPECT_EQ(s.wi.z, -e.ctx.woLocal.z);
    EXPECT_EQ(s.smoothness, -1.f);
    EXPECT_EQ(s.crossedIor, e.ctx.innerIor);
    EXPECT_EQ(s.wavelengthIndex, 0xff);
    EXPECT_EQ(s.context, &e.ctx);

    // Nothing to evaluate or sample for either integrator.
    MaterialEvaluate ev{};
    m.onEvaluate(ev, e.ctx, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f});
    EXPECT_EQ(ev.count, 0u);
    MaterialSamplesBPT bpt{};
    m.onSample(bpt, e.ctx);
    EXPECT_EQ(bpt.count, 0u);
    SpecF albedo;
    EXPECT_FALSE(m.onAlbedo(albedo, e.ctx));

    // Leaving (an inner index given): no medium of its own behind.
    Entered out;
    SpecF const inner = specFilled(1.f);
    out.ctx.attenuation = &inner;
    enter(out, m, &inner);
    ASSERT_TRUE(out.hit);
    EXPECT_EQ(out.ctx.attenuation, nullptr);
    EXPECT_EQ(out.ctx.innerIor, &inner);

    // Shadow rays: everything passes, the index stays, the attenuation is
    // the extinction.
    EvaluateContext eval = EvaluateContext::make(tq::quelt_sdk::Path(), tq::quelt_sdk::Input(), nullptr, false);
    SpecF t = specFilled(0.f);
    EXPECT_EQ(m.onComputeSurfaceTransparency(t, 0.5f, eval, pureLanes(), e.outer, nullptr, 0), 1.f);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(t.v[l], 1.f);
    SpecF through;
    ASSERT_TRUE(m.onComputeEnteringTransparencyIorWoN(through, e.outer, eval, pureLanes(), 0));
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(through.v[l], e.outer.v[l]);
    SpecF attenuation;
    ASSERT_TRUE(m.onComputeAttenuation(attenuation, eval, pureLanes()));
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(attenuation.v[l], e.ctx.attenuation->v[l]);
}

TEST_F(Volumetric, NestedMediumEntry)
{
    // Cyan scattering, no absorption: the red lanes have no extinction at
    // all.
    Node node = volume();
    setRgb(node, "scatteringColor", 0, 1, 1);
    set(node, "scatteringDensity", 2.0);
    set(node, "anisotropy", -0.3);
    MaterialVolumetric m(node);
    m.onPrepare();
    EvaluateContext eval = EvaluateContext::make(tq::quelt_sdk::Path(), tq::quelt_sdk::Input(), nullptr, false);
    NestedMedium entry{};
    entry.flags = NestedMedium::subtract | NestedMedium::subsurface;
    entry.ior = specFilled(1.33f);
    m.onMediumVolume(entry, eval, pureLanes());
    EXPECT_EQ(entry.flags, NestedMedium::subtract | NestedMedium::used | NestedMedium::hasIor |
                               NestedMedium::absorbing | NestedMedium::scatters);
    EXPECT_EQ(entry.extinction.v[redLane], 0.f);
    EXPECT_EQ(entry.albedo.v[redLane], 0.f);
    EXPECT_FLOAT_EQ(entry.scattering.v[greenLane], 0.2f);
    EXPECT_FLOAT_EQ(entry.extinction.v[greenLane], 0.2f);
    EXPECT_FLOAT_EQ(entry.albedo.v[blueLane], 1.f);
    EXPECT_FLOAT_EQ(entry.anisotropy, -0.3f);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(entry.ior.v[l], 1.f);
}

TEST(VolumetricWithoutNode, ScalesNothingAndStillScatters)
{
    MaterialVolumetric m{tq::quelt_sdk::Node()};
    EXPECT_EQ(m.densityScale, 1.f);
    EXPECT_EQ(m.scatteringDensity, 1e-5f);
    EXPECT_EQ(m.absorptionDensity, 0.f);
    EXPECT_EQ(m.priority, 100000000);
    // A second initialisation leaves the rank where it was.
    ASSERT_TRUE(m.initialize());
    EXPECT_EQ(m.priority, 100000000);
}

} // namespace
