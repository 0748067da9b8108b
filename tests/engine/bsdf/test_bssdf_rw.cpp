// The random-walk subsurface lobe: the interior coefficients a hit hands to
// the path, the hit with an inner index, the diffuse transmission it samples
// and evaluates, and walks through a half-space with those coefficients: the
// albedo inversion gives back the node's colour, for even and for uneven
// scattering, and a white interior returns all the light that entered.

#include "tests/engine/diffuse_lobe_support.h"
#include "tests/engine/material_fixture.h"

#include "engine/bsdf/bssdf_rw.h"
#include "engine/bsdf/scattering.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace tq::quelt;
using engine_test::chiSquare79At01Percent;
using engine_test::chiSquareCosine;
using engine_test::lobePi;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::Uniforms;
using engine_test::whiteSummingSpectral;
using tq::quelt_sdk::AttrType;
using tq::math::Rgbad;

struct Params {
    Rgbad color{{1.0, 1.0, 1.0, 1.0}};
    Rgbad radius{{1.0, 1.0, 1.0, 1.0}};
    double scale = 0.1;
    double anisotropy = 0.0;
};

// "out" of a "testGrey" node: grey at its "value".
bool testGreyEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    Node const node(ctx->output->node());
    double const v = node.findInput(tq::String("value")).asReal(false, nullptr);
    *static_cast<Rgbad*>(out) = Rgbad{{v, v, v, 1.0}};
    return true;
}

class RandomWalk : public MaterialNodesTest {
protected:
    // A grey colour source a walk's colour or radius can read.
    tq::quelt_sdk::Output grey(double value)
    {
        if (!greyDefined) {
            EXPECT_TRUE(sdk->parseDefs(tq::String(R"({
                "testGrey": {
                    "inputs": { "value": { "type": "real" } },
                    "outputs": { "out": { "type": "rgba" } }
                }
            })")));
            auto& lib = engine_test::materialTestProcedures();
            lib.add("testGreyInit", reinterpret_cast<void*>(&engine_test::noInit));
            lib.add("testGreyFree", reinterpret_cast<void*>(&engine_test::noFree));
            lib.add("testGreyEval", reinterpret_cast<void*>(&testGreyEval));
            greyDefined = true;
        }
        Node n = make("testGrey", ("grey" + std::to_string(counter++)).c_str());
        if (auto* internal = dynamic_cast<tq::quelt_sdk::impl::Node*>(n.get()))
            internal->initLibInfo(&engine_test::materialTestProcedures());
        EXPECT_TRUE(n.findInput(tq::String("value")).set(value));
        keep.push_back(n);
        return n.output(tq::String("out"));
    }
    bool greyDefined = false;

    Node node(Params const& p)
    {
        Node n = make("subsurface", ("ss" + std::to_string(counter++)).c_str());
        add(n, "color", AttrType::Rgba, p.color);
        add(n, "radius", AttrType::Rgba, p.radius);
        add(n, "scale", AttrType::Real, p.scale);
        add(n, "anisotropy", AttrType::Real, p.anisotropy);
        return n;
    }

    // onHit on a fresh material context with the white-summing wavelengths.
    void hit(BssdfRW const& lobe, SpecF const* inner = nullptr)
    {
        big = makeContext();
        big->context.spectral = &whiteSummingSpectral();
        ctx = BssdfRW::Context{};
        lobe.onHit(ctx, big->context, outer, inner, 3, true);
    }
    MaterialContext& m() { return big->context; }

    SpecF const outer = specFilled(1.33f);
    std::unique_ptr<MaterialContextBig> big;
    BssdfRW::Context ctx{};
    int counter = 0;
};

TEST_F(RandomWalk, CoefficientsOfAHit)
{
    struct Case {
        char const* what;
        Params p;
        float sigmaT;
        float alpha;
        float anisotropy;
    };
    Rgbad const black{{0.0, 0.0, 0.0, 1.0}};
    Rgbad const zero{{0.0, 0.0, 0.0, 1.0}};
    // Default node: mean free path 1 × 0.1 cm = 1 mm; a white interior
    // absorbs nothing, whatever its anisotropy.
    float const white = 1.f;
    Case const cases[] = {
        {"defaults", Params{}, 1000.f, white, 0.f},
        {"black absorbs only", Params{black, Params{}.radius, 0.1, 0.0}, 1000.f, 0.f, 0.f},
        {"radius 0", Params{Params{}.color, zero, 0.1, 0.0}, 1e6f, white, 0.f},
        {"scale 0", Params{Params{}.color, Params{}.radius, 0.0, 0.0}, 1e6f, white, 0.f},
        {"radius above 1", Params{Params{}.color, Rgbad{{2.0, 2.0, 2.0, 1.0}}, 0.1, 0.0}, 1000.f, white, 0.f},
        {"scale 2 cm", Params{Params{}.color, Params{}.radius, 2.0, 0.0}, 50.f, white, 0.f},
        {"anisotropy 1", Params{Params{}.color, Params{}.radius, 0.1, 1.0}, 1000.f, white, 0.999999f},
        {"anisotropy -3", Params{Params{}.color, Params{}.radius, 0.1, -3.0}, 1000.f, white, -0.999999f},
    };
    for (Case const& c : cases) {
        BssdfRW lobe;
        lobe.create(node(c.p));
        hit(lobe);
        for (int k = 0; k < 8; ++k) {
            ASSERT_NEAR(ctx.sigmaT.v[k], c.sigmaT, c.sigmaT * 1e-5f) << c.what;
            ASSERT_NEAR(ctx.sigmaS.v[k] / ctx.sigmaT.v[k], c.alpha, 1e-5f) << c.what;
        }
        EXPECT_EQ(m().attenuation, &ctx.sigmaT) << c.what;
        EXPECT_EQ(m().scattering, &ctx.sigmaS) << c.what;
        EXPECT_EQ(m().mediumKind, mediumRandomWalk) << c.what;
        EXPECT_EQ(m().anisotropy, c.anisotropy) << c.what;
        EXPECT_NE(m().hitFlags & hitOpenedVolume, 0u) << c.what;
    }

    // A node as the core definitions make it has the defaults above.
    {
        BssdfRW lobe;
        lobe.create(make("subsurface", "asDefined"));
        hit(lobe);
        EXPECT_FLOAT_EQ(lobe.medium.scale, 0.1f);
        for (int k = 0; k < 8; ++k) {
            ASSERT_NEAR(ctx.sigmaT.v[k], 1000.f, 1000.f * 1e-5f);
            ASSERT_NEAR(ctx.sigmaS.v[k] / ctx.sigmaT.v[k], white, 1e-5f);
        }
        EXPECT_EQ(m().anisotropy, 0.f);
    }

    // A node type without a scale reads 0.
    Node bare = make("testMaterial", "bare");
    BssdfRW lobe;
    lobe.create(bare);
    hit(lobe);
    EXPECT_EQ(lobe.medium.scale, 0.f);
    EXPECT_FLOAT_EQ(ctx.sigmaT.v[0], 1e6f);
}

// The colour and the radius are read through their links as the lobe's last
// preparation found them: linked, a hit reads the source, whatever the
// constant; unlinked again and prepared, the constant. Each hit must give,
// bit for bit, what a lobe of that constant gives.
TEST_F(RandomWalk, AHitReadsTheLinksThePreparationFound)
{
    Rgbad const dark{{0.2, 0.2, 0.2, 1.0}};
    auto sameBits = [](SpecF const& a, SpecF const& b) { return std::memcmp(&a, &b, sizeof(SpecF)) == 0; };
    struct Case {
        char const* name;
        bool colourLinked, radiusLinked;
        Params reference;
    } const cases[] = {
        {"nothing linked", false, false, Params{dark, dark}},
        {"the colour linked", true, false, Params{Rgbad{{0.7, 0.7, 0.7, 1.0}}, dark}},
        {"the radius linked", false, true, Params{dark, Rgbad{{0.4, 0.4, 0.4, 1.0}}}},
        {"both linked", true, true, Params{Rgbad{{0.7, 0.7, 0.7, 1.0}}, Rgbad{{0.4, 0.4, 0.4, 1.0}}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        BssdfRW reference;
        reference.create(node(c.reference));
        (void)reference.onPrepare();
        hit(reference);
        BssdfRW::Context const expected = ctx;

        Node n = node(Params{dark, dark});
        if (c.colourLinked) {
            EXPECT_TRUE(n.findInput(tq::String("color")).connect(grey(0.7)));
        }
        if (c.radiusLinked) {
            EXPECT_TRUE(n.findInput(tq::String("radius")).connect(grey(0.4)));
        }
        BssdfRW lobe;
        lobe.create(n);
        (void)lobe.onPrepare();
        hit(lobe);
        EXPECT_TRUE(sameBits(ctx.albedo, expected.albedo));
        EXPECT_TRUE(sameBits(ctx.sigmaT, expected.sigmaT));
        EXPECT_TRUE(sameBits(ctx.sigmaS, expected.sigmaS));

        // Unlinked and prepared again: the constants.
        n.findInput(tq::String("color")).disconnect();
        n.findInput(tq::String("radius")).disconnect();
        (void)lobe.onPrepare();
        hit(lobe);
        BssdfRW plain;
        plain.create(node(Params{dark, dark}));
        (void)plain.onPrepare();
        BssdfRW::Context const got = ctx;
        hit(plain);
        EXPECT_TRUE(sameBits(got.albedo, ctx.albedo));
        EXPECT_TRUE(sameBits(got.sigmaT, ctx.sigmaT));
    }
}

TEST_F(RandomWalk, LanesMatchTheScalarFormulas)
{
    // The hit works four lanes at a time; every lane agrees with the
    // inversion and 1/d computed one by one.
    Uniforms u(3);
    for (int i = 0; i <= 64; ++i) {
        double const a = i / 64.0;
        double const r = u.next();
        double const scale = 0.001 + 10.0 * u.next();
        BssdfRW lobe;
        double const g = 1.8 * u.next() - 0.9;
        lobe.create(
            node(Params{Rgbad{{a, a * u.next(), 1.0 - a, 1.0}}, Rgbad{{r, 1.0 - r, r * r, 1.0}}, scale, g}));
        hit(lobe);
        for (int k = 0; k < 8; ++k) {
            float const expected = BssdfRW::SingleScatteringAlbedo(ctx.albedo.v[k], lobe.medium.meanCosine);
            ASSERT_NEAR(ctx.sigmaS.v[k] / ctx.sigmaT.v[k], expected, 2e-7f + 1e-6f * expected) << a << " lane " << k;
            ASSERT_GE(ctx.sigmaT.v[k], 1.f / float(scale * 0.01) * (1.f - 1e-6f));
            ASSERT_LE(ctx.sigmaT.v[k], 1e6f);
        }
    }
}

TEST_F(RandomWalk, IndicesOfAHit)
{
    BssdfRW lobe;
    lobe.create(node(Params{Rgbad{{0.5, 0.5, 0.5, 1.0}}}));

    // No inner index: the interior matches the outside.
    hit(lobe);
    EXPECT_EQ(ctx.iorNear, &outer);
    EXPECT_EQ(ctx.iorFar, &ctx.iorCopy);
    EXPECT_EQ(ctx.iorCopy.v[5], 1.33f);
    EXPECT_EQ(ctx.material, &m());
    EXPECT_EQ(ctx.own, nullptr);

    // An inner index: no walk coefficients, the rest as before; the albedo
    // is still the colour.
    SpecF const inner = specFilled(1.5f);
    big = makeContext();
    big->context.spectral = &whiteSummingSpectral();
    SpecF const kept = specFilled(4.f);
    m().scattering = &kept;
    m().attenuation = &kept;
    m().hitFlags = 0x01;
    ctx = BssdfRW::Context{};
    ctx.sigmaT = specFilled(-1.f);
    lobe.onHit(ctx, m(), outer, &inner, 0, false);
    EXPECT_EQ(ctx.iorFar, &inner);
    EXPECT_EQ(m().attenuation, nullptr);
    EXPECT_EQ(m().scattering, &kept);
    EXPECT_EQ(ctx.sigmaT.v[0], -1.f);
    EXPECT_EQ(m().mediumKind, mediumRandomWalk);
    EXPECT_EQ(m().hitFlags, 0x01u | hitOpenedVolume);
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(ctx.albedo.v[k], 0.5f);
}

TEST_F(RandomWalk, Slots)
{
    BssdfRW lobe;
    lobe.create(node(Params{}));
    EXPECT_FALSE(lobe.onHasBrdf());
    EXPECT_TRUE(lobe.onHasBtdf());
    EXPECT_FALSE(lobe.onRefractive());
    EXPECT_FALSE(lobe.onTransparent());
    EXPECT_EQ(lobe.onLowestSmoothness(), 0.f);
    EXPECT_EQ(lobe.onHighestSmoothness(), 0.f);
    EXPECT_FALSE(lobe.onHasTextureReflectance());
    EXPECT_EQ(lobe.onPrepare(), sizeof(BssdfRW::Context));
}

TEST(RandomWalkLobe, SamplesTheLowerHemisphereByCosine)
{
    BssdfRW const lobe;
    BssdfRW::Context c{};
    SpecF const far = specFilled(1.2f);
    c.iorFar = &far;
    Uniforms u(5);
    constexpr int n = 200000;
    double const floatChi = chiSquareCosine(
        [&] {
            BsdfSample s{};
            lobe.sample(s, c, u.next2f());
            EXPECT_NEAR(s.pdf, -s.wi.z / lobePi, 1e-6);
            EXPECT_EQ(s.weight.v[4], 1.f);
            EXPECT_EQ(s.crossedIor, &far);
            BsdfContribution e{};
            lobe.evaluate(e, s.wi);
            EXPECT_NEAR(e.pdf, s.pdf, 1e-7f);
            return double3{s.wi.x, s.wi.y, s.wi.z};
        },
        n, -1.0);
    double const doubleChi = chiSquareCosine(
        [&] {
            BsdfSampleBPT s{};
            EXPECT_TRUE(lobe.sample(s, c, u.next2(), false));
            EXPECT_NEAR(s.pdf, -s.wi.z / lobePi, 1e-15);
            EXPECT_EQ(s.pdfReverse, 0.0);
            EXPECT_EQ(s.weightReverse.v[4], 1.f);
            return s.wi;
        },
        n, -1.0);
    EXPECT_LT(floatChi, chiSquare79At01Percent);
    EXPECT_LT(doubleChi, chiSquare79At01Percent);
}

TEST(RandomWalkLobe, NoSampleAlongThePlaneOrOnAFrontOnlyPath)
{
    BssdfRW const lobe;
    BssdfRW::Context const c{};
    BsdfSample s{};
    s.pdf = 5.f;
    lobe.sample(s, c, float2{1.f, 0.25f});
    EXPECT_EQ(s.pdf, 0.f);
    BsdfSampleBPT sd{};
    EXPECT_FALSE(lobe.sample(sd, c, double2{1.0, 0.25}, false));
    EXPECT_FALSE(lobe.sample(sd, c, double2{0.5, 0.25}, true));
}

TEST(RandomWalkLobe, EvaluatesOnlyBelowThePlane)
{
    BssdfRW const lobe;
    struct Case {
        double z;
        bool contributes;
    };
    double3 const wo{0.0, 0.6, 0.8};
    for (Case const k : {Case{0.5, false}, Case{0.0, false}, Case{-5e-7, false}, Case{-2e-6, true}, Case{-0.5, true}}) {
        double const s = std::sqrt(1 - k.z * k.z);
        BsdfContribution e{};
        e.value = specFilled(-2.f);
        lobe.evaluate(e, float3{float(s), 0.f, float(k.z)});
        BsdfContributionBPT ed{};
        ed.pdf = -9.0;
        ed.value = specFilled(-2.f);
        EXPECT_EQ(lobe.evaluate(ed, double3{s, 0.0, k.z}, wo), k.contributes) << k.z;
        if (k.contributes) {
            EXPECT_NEAR(e.pdf, -k.z / lobePi, 1e-7) << k.z;
            EXPECT_EQ(e.value.v[1], 1.f);
            EXPECT_NEAR(ed.pdf, -k.z / lobePi, 1e-15);
            EXPECT_NEAR(ed.pdfReverse, 0.8 / lobePi, 1e-15);
            EXPECT_EQ(ed.valueReverse.v[1], 1.f);
        } else {
            EXPECT_EQ(e.pdf, 0.f) << k.z;
            EXPECT_EQ(e.value.v[1], -2.f) << k.z;
            EXPECT_EQ(ed.pdf, -9.0) << k.z;
            EXPECT_EQ(ed.value.v[1], -2.f) << k.z;
        }
    }
}

// The share of paths that leave a half-space z < 0 after entering through
// the lobe's sampler, walking with free flights of extinction sigmaT and
// scattering of albedo sigmaS/sigmaT (lane 0) by the phase function of the
// hit's anisotropy, as the path tracer draws it. Walks longer than
// `maxSteps` count as lost.
double halfSpaceAlbedo(BssdfRW const& lobe, BssdfRW::Context const& c, float g, int paths, int maxSteps)
{
    Uniforms u(99);
    double const sigmaT = c.sigmaT.v[0];
    double const albedo = c.sigmaS.v[0] / sigmaT;
    double out = 0;
    for (int p = 0; p < paths; ++p) {
        BsdfSampleBPT s{};
        if (!lobe.sample(s, c, u.next2(), false))
            continue;
        double3 position{0, 0, 0}, direction = s.wi;
        double weight = s.weight.v[0];
        for (int step = 0; step < maxSteps; ++step) {
            double const t = -std::log(1.0 - u.next()) / sigmaT;
            position = {position.x + t * direction.x, position.y + t * direction.y, position.z + t * direction.z};
            if (position.z > 0) {
                out += weight;
                break;
            }
            weight *= albedo;
            double3 next{};
            Scattering::SampleSchlick(next, direction, g, u.next2());
            direction = next;
        }
    }
    return out / paths;
}

TEST_F(RandomWalk, HalfSpaceWalksGiveBackTheColour)
{
    // The inversion makes the many-bounce albedo the node's colour, for even
    // scattering and, through the similarity relation, for forward (the
    // quick plastic's 0.5 at its default translucence) and backward
    // scattering. White keeps all but the walks cut short.
    struct Case {
        double colour;
        double anisotropy;
        double tolerance;
    } const cases[] = {
        {0.2, 0.0, 0.02}, {0.5, 0.0, 0.02}, {0.8, 0.0, 0.02}, {1.0, 0.0, 0.02},
        {0.3, 0.5, 0.03}, {0.8, 0.5, 0.03}, {1.0, 0.5, 0.02}, {0.5, -0.5, 0.03},
    };
    for (Case const& c : cases) {
        BssdfRW lobe;
        lobe.create(node(Params{Rgbad{{c.colour, c.colour, c.colour, 1.0}}, Params{}.radius, 0.1, c.anisotropy}));
        hit(lobe);
        EXPECT_NEAR(halfSpaceAlbedo(lobe, ctx, m().anisotropy, 20000, 100000), c.colour, c.tolerance)
            << c.colour << " at anisotropy " << c.anisotropy;
    }
}

} // namespace
