// The plain Lambert's short route against the material's own operations: a
// table of hits, each sampled and evaluated both ways, must agree bit for
// bit; and only a Lambert that evaluates nothing at its hits is marked for
// the route.

#include "tests/engine/material_fixture.h"

#include "engine/materials/material_lambert.h"
#include "engine/materials/material_lambert_plain.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::mixedLanes;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

// Comparing the representation is stricter than comparing values: 0.f and -0.f count as different
// here, while == would take them as equal. A short route that loses the sign of a zero therefore
// fails.
std::uint32_t bits(float v)
{
    return std::bit_cast<std::uint32_t>(v);
}

// Every lane and component, bit for bit, so that a NaN matches a NaN.
void expectSame(float3 a, float3 b, std::string const& what)
{
    EXPECT_EQ(bits(a.x), bits(b.x)) << what;
    EXPECT_EQ(bits(a.y), bits(b.y)) << what;
    EXPECT_EQ(bits(a.z), bits(b.z)) << what;
}

// The lane number goes into the message, so a fault in one half of the eight lanes can be told
// from one in all of them.
void expectSame(SpecF const& a, SpecF const& b, std::string const& what)
{
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(bits(a.v[k]), bits(b.v[k])) << what << ", lane " << k;
}

// What a hit leaves in its context, the reflectance behind it included.
void expectSameHit(MaterialContext const& a, MaterialContext const& b, std::string const& what)
{
    // Call this for hits that were accepted: a refused hit computes nothing, so its context holds
    // no result worth comparing.
    EXPECT_EQ(a.outerIor, b.outerIor) << what;
    EXPECT_EQ(a.innerIor, b.innerIor) << what;
    EXPECT_EQ(a.hitFlags, b.hitFlags) << what;
    EXPECT_EQ(bits(a.opacity), bits(b.opacity)) << what;
    expectSame(a.woLocal, b.woLocal, what + ", wo");
    expectSame(a.frame.normal, b.frame.normal, what + ", normal");
    expectSame(a.frame.tangent, b.frame.tangent, what + ", tangent");
    expectSame(a.frame.bitangent, b.frame.bitangent, what + ", bitangent");
    expectSame(diffuse::reflectanceOf(a), diffuse::reflectanceOf(b), what + ", reflectance");
}

// Sets up a node-less Lambert in the caller's object and hands the same object back. The colour
// goes in through initialize, which also puts the route back to general, so it has to come before
// onPrepare.
MaterialLambert& prepared(MaterialLambert& m, Rgb colour, float opacity)
{
    (void)m.initialize(colour);
    m.opacity = opacity;
    // Last on purpose: this is where the route is decided. With initialize after it, the material
    // would be back on the general route and the route assertion in the test below would stop the
    // run.
    m.onPrepare();
    return m;
}

// Adds a node type for normal maps to the base fixture, so that the normal input can be connected
// as well as the reflectance and the opacity.
class LambertPlain : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // the testNormal definition.
        ASSERT_TRUE(sdk->parseDefs(String(R"({ "testNormal": { "bases": [ "normalTexture" ] } })")));
    }

    // The output an input of that name can take.
    tq::quelt_sdk::Output sourceFor(char const* input)
    {
        // The names are compared as text. A name that is neither opacity nor normal falls through
        // to the colour texture, so an input that takes another kind of output needs its own
        // branch here.
        if (std::strcmp(input, "opacity") == 0)
            return valueOutput("alpha", 50.0);
        if (std::strcmp(input, "normal") == 0)
            return make("testNormal", "bump").output(String("outNormal"));
        return make("testColour", "tex").output(String("out"));
    }
};

// Runs each case twice from equal inputs, through the material's methods on one context and
// through the diffuse functions on another. The stages build on each other: samples and
// evaluations read the context that the hit filled, so the hits are compared first.
TEST_F(LambertPlain, ShortRouteGivesTheGeneralHitSampleAndResponse)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float3 const up{0.f, 0.f, 1.f};
    float3 const tilted = normalize(float3{0.3f, -0.2f, 0.9f});
    struct Case {
        char const* what;
        Rgb colour;
        float opacity;
        float3 normal; // of the shading frame; the geometric normal is +z
        float3 wo;
        // Decides whether a wo behind the tilted frame survives. For (-0.9, 0.6, 0.05) the cosine
        // is about -0.33 to the tilted normal but 0.05 to the geometric one: refused at 0,
        // accepted at 1.
        float frameBlend;
        bool inner;     // an inner medium given
        bool spectral;  // the context has wavelengths
        bool faces;     // the general hit's answer
    };
    // The two hits near the plane pin the limit from both sides: with wo.z at 1e-6 the hit is
    // accepted, at 5e-7 it is refused.
    Case const cases[] = {
        {"straight on", {0.8f, 0.5f, 0.2f}, 1.f, up, {0.f, 0.f, 1.f}, 0.f, false, true, true},
        {"oblique, tilted frame", {0.8f, 0.5f, 0.2f}, 1.f, tilted, normalize(float3{-0.6f, 0.1f, 0.5f}), 1.f, true,
         true, true},
        {"out-of-range colour", {2.f, -1.f, 0.5f}, 1.f, tilted, normalize(float3{0.2f, 0.7f, 0.4f}), 0.5f, false,
         true, true},
        {"NaN in the colour", {nan, 0.5f, 0.5f}, 1.f, up, normalize(float3{0.1f, 0.f, 1.f}), 0.f, true, true, true},
        {"constant opacity", {0.3f, 0.3f, 0.3f}, 0.4f, up, normalize(float3{0.f, 0.5f, 0.5f}), 0.f, false, true,
         true},
        {"no wavelengths", {0.8f, 0.5f, 0.2f}, 1.f, up, {0.f, 0.f, 1.f}, 0.f, false, false, true},
        {"just above the plane", {0.8f, 0.5f, 0.2f}, 1.f, up, {1.f, 0.f, 1e-6f}, 0.f, false, true, true},
        {"behind the frame, not bent", {0.8f, 0.5f, 0.2f}, 1.f, tilted, normalize(float3{-0.9f, 0.6f, 0.05f}), 0.f,
         false, true, false},
        {"behind the frame, bent toward wo", {0.8f, 0.5f, 0.2f}, 1.f, tilted,
         normalize(float3{-0.9f, 0.6f, 0.05f}), 1.f, true, true, true},
        {"within 1e-6 of the plane", {0.8f, 0.5f, 0.2f}, 1.f, up, {1.f, 0.f, 5e-7f}, 0.f, false, true, false},
        // No comparison holds for a NaN: the short route hands it to the
        // general hit, whatever that makes of it.
        {"NaN direction", {0.8f, 0.5f, 0.2f}, 1.f, up, {nan, 0.f, nan}, 1.f, false, true, true},
    };
    // Draws for the sample: the middle, both edges of u (u = 1 gives no
    // sample), v at 0 and just below 1.
    float2 const draws[] = {{0.5f, 0.5f}, {0.f, 0.25f}, {1.f, 0.25f}, {0.999999f, 0.f}, {0.3f, 0.99999994f}};
    // World directions, covering the front, a grazing one, one below the surface, a zero vector
    // and a NaN, so the rejections have to agree as well as the values.
    float3 const toward[] = {{0.f, 0.f, 1.f},   normalize(float3{0.4f, 0.4f, 0.8f}), {1.f, 0.f, 1e-7f},
                             {0.f, 0.6f, -0.8f}, {0.f, 0.f, 0.f},                     {nan, 0.f, 1.f}};
    // The reversed normal puts a wi above the shading frame on the other side of the geometric
    // surface, where evaluation gives no contribution.
    float3 const geometric[] = {up, {0.f, 0.f, -1.f}};

    SpecF const outer = specFilled(1.f);
    SpecF const inner = specFilled(1.5f);
    for (Case const& c : cases) {
        MaterialLambert m{tq::quelt_sdk::Node()};
        prepared(m, c.colour, c.opacity);
        // The short functions stand in for the methods just where the material is marked for them,
        // so the mark is checked before anything is compared. A constant opacity of 0.4 keeps it.
        ASSERT_EQ(m.route, MaterialRoute::plainLambert) << c.what;

        // Separate contexts, so that neither route can pass by reading what the other one wrote.
        auto general = makeContext();
        auto plain = makeContext();
        for (MaterialContext* ctx : {&general->context, &plain->context}) {
            // The frame, the blend and the wavelengths are inputs of the hit and must be in place
            // before it.
            ctx->frame = TangentFrame(c.normal);
            ctx->frameBlend = c.frameBlend;
            ctx->spectral = c.spectral ? &mixedLanes() : nullptr;
        }
        ScriptedRandom rng;
        bool const g = m.onHit(general->context, rng, c.wo, up, outer, c.inner ? &inner : nullptr, 3, false);
        bool const p = diffuse::plainHit(m, plain->context, rng, c.wo, up, outer, c.inner ? &inner : nullptr, 3);
        // The general answer is held against the table first, then the short one against the
        // general, so a failure shows which of the two is off.
        ASSERT_EQ(g, c.faces) << c.what;
        ASSERT_EQ(p, g) << c.what;
        if (!g)
            continue;
        expectSameHit(plain->context, general->context, c.what);

        for (float2 const uv : draws) {
            std::string const what = std::string(c.what) + ", draw " + std::to_string(uv.x) + " " +
                                     std::to_string(uv.y);
            MaterialSample a{};
            MaterialSample b{};
            // The method draws its numbers from the stream, while plainSample takes them as an
            // argument. Widening a float to double is exact, so both start from the same u and v.
            // A new script for each draw keeps the pair aligned.
            ScriptedRandom scripted({double(uv.x), double(uv.y)});
            m.onSample(a, scripted, general->context);
            diffuse::plainSample(b, uv, plain->context);
            // The cosine to the normal is sqrt(1 - u) and the density is that over pi: u = 0.5
            // gives about 0.225, u = 1 gives 0. A density of 0 means no sample, so the remaining
            // fields are not compared.
            EXPECT_EQ(bits(b.pdf), bits(a.pdf)) << what;
            if (a.pdf == 0.f)
                continue;
            expectSame(b.wi, a.wi, what);
            expectSame(b.weight, a.weight, what);
            EXPECT_EQ(bits(b.smoothness), bits(a.smoothness)) << what;
            EXPECT_EQ(b.crossedIor, a.crossedIor) << what;
            EXPECT_EQ(b.wavelengthIndex, a.wavelengthIndex) << what;
            // Each names its own context.
            EXPECT_EQ(a.context, &general->context) << what;
            EXPECT_EQ(b.context, &plain->context) << what;
        }

        for (float3 const wi : toward) {
            for (float3 const ng : geometric) {
                std::string const what = std::string(c.what) + ", toward " + std::to_string(wi.x) + " " +
                                         std::to_string(wi.y) + " " + std::to_string(wi.z) + ", ng " +
                                         std::to_string(ng.z);
                MaterialEvaluate a{};
                MaterialEvaluate b{};
                m.onEvaluate(a, general->context, wi, ng);
                diffuse::plainEvaluate(b, m, plain->context, wi, ng);
                // Must hold before the contributions are read: with a count of 0 the first entry
                // was not filled.
                ASSERT_EQ(b.count, a.count) << what;
                if (a.count == 0)
                    continue;
                EXPECT_EQ(bits(b.contributions[0].pdf), bits(a.contributions[0].pdf)) << what;
                expectSame(b.contributions[0].value, a.contributions[0].value, what);
                EXPECT_EQ(bits(b.contributions[0].smoothness), bits(a.contributions[0].smoothness)) << what;
                EXPECT_EQ(b.contributions[0].context, &plain->context) << what;
            }
        }
    }
}

// Follows the route through a material's life: general after construction, decided by onPrepare,
// general again after initialize.
TEST_F(LambertPlain, OnlyALambertThatEvaluatesNothingTakesTheRoute)
{
    // Connected inputs: each would be read at the hit.
    struct Case {
        char const* connected;
        MaterialRoute route;
    };
    for (Case const c : {Case{nullptr, MaterialRoute::plainLambert}, Case{"reflectance", MaterialRoute::general},
                         Case{"opacity", MaterialRoute::general}, Case{"normal", MaterialRoute::general}}) {
        char const* what = c.connected != nullptr ? c.connected : "constant";
        Node node = make("lambert", what);
        add(node, "reflectance", AttrType::Rgba, tq::math::Rgbad{{0.5, 0.5, 0.5, 1.0}});
        if (c.connected != nullptr) {
            // The constant reflectance stays on the node in each case, so the connection alone
            // accounts for the change of route.
            ASSERT_TRUE(node.findInput(String(c.connected)).connect(sourceFor(c.connected))) << what;
        }
        MaterialLambert m{node};
        EXPECT_EQ(m.route, MaterialRoute::general) << "not prepared yet: " << what;
        m.onPrepare();
        EXPECT_EQ(m.route, c.route) << what;
        // Initialising again forgets the answer until the next preparation.
        (void)m.initialize(Rgb{0.f, 0.f, 0.f});
        EXPECT_EQ(m.route, MaterialRoute::general) << what;
    }

    // A class built on the Lambert may replace its operations; the shadow
    // material has its own.
    struct Derived : MaterialLambert {
        // Replaces nothing, and still must not be marked: being a derived class is enough to keep
        // it on the general route.
        Derived() : MaterialLambert(tq::quelt_sdk::Node()) {}
    } derived;
    derived.onPrepare();
    // Shows that the inputs are not the reason: nothing has to be evaluated at a hit, yet the
    // route stays general.
    EXPECT_EQ(derived.hitNeeds, 0u);
    EXPECT_EQ(derived.route, MaterialRoute::general);
    MaterialShadow shadow;
    shadow.onPrepare();
    EXPECT_EQ(shadow.route, MaterialRoute::general);
}

} // namespace
