// The standard material's scattering: the extended impact, sampling,
// evaluation and albedo. Single lobes sample as they evaluate; a coat
// matched to the incident index is no coat at all; coated shapes keep
// energy; and the record's small rules (crossing probabilities, smoothness,
// failed hits, the sheet's straight pass) hold.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"
#include "tests/engine/material_fixture.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_math.h"
#include "engine/materials/material_std.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tq::quelt;
using engine_test::laneMean;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::nearRelative;
using engine_test::Node;
using engine_test::SeededRandom;
using tq::String;
using tq::math::Rgbad;
namespace harness = engine_test::bsdf;

VectorizedData const& lanes()
{
    return engine_test::primaryLanes();
}

float3 const up{0.f, 0.f, 1.f};
float3 const slanted{0.f, 0.6f, 0.8f};

// A hit with its extended impact, in a path slot's room.
struct Hit {
    std::unique_ptr<MaterialContextBig> big = makeContext();
    MaterialContext& ctx = big->context;
    SpecF outer = specFilled(1.f);

    bool on(MaterialStd const& m, RandomManager& rng, float3 wo = slanted, SpecF const* inner = nullptr)
    {
        ctx.spectral = &lanes();
        if (!m.onHit(ctx, rng, wo, up, outer, inner, 0, false))
            return false;
        m.onExtendedImpact(ctx, rng);
        return ctx.spectral != nullptr;
    }

    // A direction of the frame in world space.
    float3 world(float3 v) const
    {
        TangentFrame const& f = ctx.frame;
        return float3{f.tangent.x * v.x + f.bitangent.x * v.y + f.normal.x * v.z,
                      f.tangent.y * v.x + f.bitangent.y * v.y + f.normal.y * v.z,
                      f.tangent.z * v.x + f.bitangent.z * v.y + f.normal.z * v.z};
    }
};

struct Totals {
    double pdf = 0;
    double value = 0;
    unsigned count = 0;
};

Totals evaluated(MaterialStd const& m, Hit const& hit, float3 local)
{
    MaterialEvaluate e{};
    e.count = 0;
    m.onEvaluate(e, hit.ctx, hit.world(local), up);
    Totals t;
    t.count = e.count;
    for (unsigned i = 0; i < e.count; ++i) {
        EXPECT_EQ(e.contributions[i].context, &hit.ctx);
        t.pdf += e.contributions[i].pdf;
        t.value += e.contributions[i].pdf * laneMean(e.contributions[i].value);
    }
    return t;
}

class MaterialStdScattering : public MaterialNodesTest {
protected:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        ASSERT_TRUE(BsdfData::Prepare());
    }

    Node node(char const* type)
    {
        Node n = make(type, (std::string(type) + std::to_string(counter++)).c_str());
        keep.push_back(n);
        return n;
    }
    static void set(Node& n, char const* input, double value)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(value)) << input;
    }
    static void white(Node& n, char const* input)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(Rgbad{{1.0, 1.0, 1.0, 1.0}})) << input;
    }
    static std::unique_ptr<MaterialStd> build(Node const& n)
    {
        auto m = std::make_unique<MaterialStd>(n);
        m->onPrepare();
        return m;
    }

    // The substrates of the tests, white where they have a colour.
    struct Substrate {
        char const* name;
        char const* type;
        std::function<void(Node&)> setUp;
    };
    std::vector<Substrate> substrates() const
    {
        return {
            {"rough white conductor", "conductor",
             [](Node& n) {
                 white(n, "reflectance");
                 set(n, "roughness", 40.0);
             }},
            {"white diffuse", "orenNayar", [](Node& n) { white(n, "reflectance"); }},
            {"rough white diffuse", "orenNayar",
             [](Node& n) {
                 white(n, "reflectance");
                 set(n, "gd", 60.0);
             }},
        };
    }
    Node substrateNode(Substrate const& s)
    {
        Node n = node(s.type);
        s.setUp(n);
        return n;
    }
    // A clear coat of the incident index: no reflection, no medium.
    Node matchedCoat(Node& over)
    {
        Node layer = node("layer");
        set(layer, "ior", 1.0);
        EXPECT_TRUE(over.findInput(String("layer")).set(layer));
        return layer;
    }

    int counter = 0;
};

// Samples of fresh hits: each draws its own coat and lower events.
struct FreshSampler {
    MaterialStd const& m;
    SeededRandom& rng;
    Hit& hit;

    bool operator()(MaterialSample& s, float3 wo = slanted)
    {
        s.pdf = 0.f;
        if (!hit.on(m, rng, wo))
            return false;
        m.onSample(s, rng, hit.ctx);
        return s.pdf >= 1e-6f;
    }
};

TEST_F(MaterialStdScattering, SingleLobesSampleAsTheyEvaluate)
{
    std::vector<Substrate> all = substrates();
    all.push_back({"rough dielectric", "dielectric", [](Node& n) { set(n, "roughness", 40.0); }});
    all.push_back({"subsurface", "subsurface", [](Node&) {}});
    int const cases = int(all.size());
    for (Substrate const& c : all) {
        SCOPED_TRACE(c.name);
        auto const m = build(substrateNode(c));
        SeededRandom rng(7);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, rng));
        int compared = 0, mismatches = 0;
        for (int i = 0; i < 2000; ++i) {
            MaterialSample s{};
            m->onSample(s, rng, hit.ctx);
            if (s.pdf < 1e-6f || std::fabs(s.wi.z) < 1e-4f)
                continue;
            EXPECT_EQ(s.context, &hit.ctx);
            Totals const e = evaluated(*m, hit, s.wi);
            ++compared;
            if (e.count != 1 || !nearRelative(e.pdf, s.pdf, 1e-3) || !nearRelative(e.value / e.pdf, laneMean(s.weight), 1e-3))
                ++mismatches;
        }
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(mismatches, 0);

        auto pdf = [&](double3 const& w) { return evaluated(*m, hit, engine_test::toF(w)).pdf; };
        auto sample = [&](double3& w) {
            MaterialSample s{};
            m->onSample(s, rng, hit.ctx);
            w = engine_test::toD(s.wi);
            return s.pdf >= 1e-6f;
        };
        harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 100000);
        EXPECT_GE(r.pValue, harness::chiSquareThreshold(cases)) << r.chi2 << " " << r.worst;
    }
}

TEST_F(MaterialStdScattering, AMatchedClearCoatIsNoCoat)
{
    std::vector<Substrate> const all = substrates();
    int const cases = int(all.size());
    float3 const lights[] = {float3{0.6f, 0.f, 0.8f}, float3{-0.3f, 0.4f, 0.8660254f}, float3{0.f, -0.95f, 0.3122499f}};
    for (Substrate const& c : all) {
        SCOPED_TRACE(c.name);
        auto const bare = build(substrateNode(c));
        Node coatedNode = substrateNode(c);
        matchedCoat(coatedNode);
        auto const coated = build(coatedNode);
        ASSERT_EQ(coated->shape(), c.type[0] == 'c' ? MaterialStd::Shape::coatedMicrofacet
                                                      : MaterialStd::Shape::coatedDiffuse);
        EXPECT_FALSE(coated->hasMedium);

        // Evaluation: the same in every hit.
        SeededRandom rng(3);
        Hit a, b;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(a.on(*bare, rng));
            ASSERT_TRUE(b.on(*coated, rng));
            EXPECT_FLOAT_EQ(MaterialStd::layeredOf(b.ctx).layer.probabilityBrdf, 0.f);
            for (float3 w : lights) {
                Totals const x = evaluated(*bare, a, w), y = evaluated(*coated, b, w);
                EXPECT_EQ(y.count, x.count);
                EXPECT_NEAR(y.pdf, x.pdf, 1e-4 * x.pdf + 1e-7);
                EXPECT_NEAR(y.value, x.value, 1e-4 * x.value + 1e-7);
            }
        }

        // Sampling: each fresh hit's sample agrees with its evaluation, and
        // the directions follow the bare lobe's density.
        Hit hit;
        FreshSampler draw{*coated, rng, hit};
        int compared = 0, mismatches = 0;
        for (int i = 0; i < 2000; ++i) {
            MaterialSample s{};
            if (!draw(s) || s.wi.z < 1e-4f)
                continue;
            Totals const e = evaluated(*coated, hit, s.wi);
            ++compared;
            if (e.count != 1 || !nearRelative(e.pdf, s.pdf, 1e-3) || !nearRelative(e.value / e.pdf, laneMean(s.weight), 1e-3))
                ++mismatches;
        }
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(mismatches, 0);
        Hit ref;
        ASSERT_TRUE(ref.on(*bare, rng));
        auto pdf = [&](double3 const& w) { return evaluated(*bare, ref, engine_test::toF(w)).pdf; };
        auto sample = [&](double3& w) {
            MaterialSample s{};
            bool const ok = draw(s);
            w = engine_test::toD(s.wi);
            return ok;
        };
        harness::ChiSquareResult const r = harness::chiSquareSphere(sample, pdf, 100000);
        EXPECT_GE(r.pValue, harness::chiSquareThreshold(cases)) << r.chi2 << " " << r.worst;
    }
}

TEST_F(MaterialStdScattering, CoatedShapesKeepTheirEnergy)
{
    struct Case {
        char const* what;
        char const* type;
        bool matched;
        bool scatters;
        // Expected mean weight within 0.5 %; below 0: only at most 1.005.
        double expected;
    } const cases[] = {
        {"matched coat over white diffuse", "orenNayar", true, false, 1.0},
        {"clear coat over white diffuse", "orenNayar", false, false, -1.0},
        {"clear coat over white conductor", "conductor", false, false, -1.0},
        {"scattering coat over white diffuse", "orenNayar", false, true, -1.0},
        {"scattering coat over white conductor", "conductor", false, true, -1.0},
        {"clear coat over subsurface", "subsurface", false, false, -1.0},
        {"clear sheet", "sheet", false, false, -1.0},
        {"scattering sheet", "sheet", false, true, -1.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node n = node(c.type);
        Node layer = n;
        if (std::string(c.type) == "sheet") {
            set(n, "ior", 1.5);
        } else {
            if (n.hasInput(String("reflectance"), tq::quelt_sdk::AttrType::Null))
                white(n, "reflectance");
            if (std::string(c.type) == "conductor")
                set(n, "roughness", 40.0);
            layer = c.matched ? matchedCoat(n) : node("layer");
            if (!c.matched) {
                set(layer, "ior", 1.5);
                set(layer, "roughness", 20.0);
                EXPECT_TRUE(n.findInput(String("layer")).set(layer));
            }
        }
        if (c.scatters) {
            Node s = node("scattering");
            set(s, "albedo", 1.0);
            EXPECT_TRUE(layer.findInput(String("scattering")).set(s));
        }
        auto const m = build(n);
        SeededRandom rng(21);
        Hit hit;
        FreshSampler draw{*m, rng, hit};
        double const mean = harness::furnaceMean(
            [&] {
                MaterialSample s{};
                return draw(s) ? laneMean(s.weight) : 0.0;
            },
            200000);
        EXPECT_LE(mean, 1.005);
        // Nothing absorbs: a clear coat loses little; a scattering one keeps
        // only the first order of its scattering, clearly less but far from
        // nothing.
        EXPECT_GT(mean, c.scatters ? 0.6 : 0.9);
        if (c.expected > 0.0) {
            EXPECT_NEAR(mean, c.expected, 0.005);
        }
    }
}

TEST_F(MaterialStdScattering, ARoughestCoatSeenHeadOnLosesNoHit)
{
    // At roughness 1 seen head-on half of the coat's visible normals mirror
    // below the surface; drawn by rejection, all eight candidates failed at
    // one hit in 256 and the hit returned nothing, the base's light with it.
    Node n = node("orenNayar");
    white(n, "reflectance");
    Node layer = node("layer");
    set(layer, "ior", 1.5);
    set(layer, "roughness", 100.0);
    EXPECT_TRUE(n.findInput(String("layer")).set(layer));
    auto const m = build(n);
    for (float3 wo : {up, slanted}) {
        SCOPED_TRACE(wo.z);
        SeededRandom rng(23);
        Hit hit;
        int failed = 0;
        for (int i = 0; i < 20000; ++i)
            failed += !hit.on(*m, rng, wo);
        EXPECT_EQ(failed, 0);
    }
}

TEST_F(MaterialStdScattering, AnAbsorbingCoatScalesTheSubstrate)
{
    // An absorbing, non-scattering medium under an index-matched coat: the
    // substrate's evaluation times exp(−σ·t·(1/cos_o + 1/cos_i)), σ halved
    // over the opaque substrate (already in the table).
    Node bareNode = node("orenNayar");
    white(bareNode, "reflectance");
    Node coatedNode = node("orenNayar");
    white(coatedNode, "reflectance");
    Node layer = matchedCoat(coatedNode);
    EXPECT_TRUE(layer.findInput(String("transmittance")).set(Rgbad{{0.5, 0.7, 0.9, 1.0}}));
    auto const bare = build(bareNode), coated = build(coatedNode);
    ASSERT_TRUE(coated->hasMedium);
    SeededRandom rng(5);
    Hit a, b;
    ASSERT_TRUE(a.on(*bare, rng));
    ASSERT_TRUE(b.on(*coated, rng));
    float3 const w{0.6f, 0.f, 0.8f};
    MaterialEvaluate x{}, y{};
    bare->onEvaluate(x, a.ctx, a.world(w), up);
    coated->onEvaluate(y, b.ctx, b.world(w), up);
    ASSERT_EQ(x.count, 1u);
    ASSERT_EQ(y.count, 1u);
    EXPECT_NEAR(y.contributions[0].pdf, x.contributions[0].pdf, 1e-5);
    for (int l = 0; l < 8; ++l) {
        float const sigma = coated->absorption[lanes().index[l]];
        double const expected = x.contributions[0].value.v[l] * std::exp(-sigma * (1.0 / slanted.z + 1.0 / w.z));
        EXPECT_NEAR(y.contributions[0].value.v[l], expected, 1e-4 * expected + 1e-7) << l;
    }
}

TEST_F(MaterialStdScattering, RecordRules)
{
    // Crossing probabilities of the coat medium.
    Node n = node("conductor");
    Node layer = node("layer");
    Node s = node("scattering");
    EXPECT_TRUE(layer.findInput(String("scattering")).set(s));
    EXPECT_TRUE(n.findInput(String("layer")).set(layer));
    auto const m = build(n);
    ASSERT_TRUE(m->hasScattering);
    struct Crossing {
        float albedo, meanAbsorption, cosine, expected, distance;
    } const crossings[] = {
        {1.f, 0.f, 1.f, 0.f, 1.f},
        {0.5f, 0.f, 1.f, 0.5f, 1.f},
        {0.5f, 1.f, 1.f, 0.5f * (0.5f * std::exp(-1.f) + 0.5f), 1.f},
        {0.5f, 0.f, 0.05f, 0.5f, 10.555f},
    };
    for (Crossing const& c : crossings) {
        MaterialStd::Medium medium{};
        medium.thickness = 1.f;
        medium.maxDistance = 10.555f;
        medium.albedo = c.albedo;
        medium.meanAbsorption = c.meanAbsorption;
        float d = 0.f;
        float const cosine = c.cosine;
        EXPECT_NEAR(m->computeMediumTransmittanceProbability(d, medium, float3{0.f, std::sqrt(1.f - cosine * cosine), cosine}),
                    c.expected, 1e-5f);
        EXPECT_NEAR(d, c.distance, 1e-5f);
    }
    EXPECT_NEAR(0.5f * (0.5f * std::exp(-1.f) + 0.5f), 0.342f, 5e-4f);

    // The smoothness of events in sequence.
    struct Smooth {
        float a, b, expected;
    } const smooth[] = {{0.9f, 0.2f, 0.198f}, {0.3f, 0.2f, 0.102f}, {0.1f, 0.1f, 0.05f},
                        {-1.f, 0.4f, 0.4f},   {0.4f, -1.f, 0.4f},   {-1.f, -1.f, -1.f}};
    for (Smooth const& c : smooth) {
        EXPECT_NEAR(combineSmoothness(c.a, c.b), c.expected, 1e-6f) << c.a << " " << c.b;
        EXPECT_NEAR(combineSmoothness(c.b, c.a), c.expected, 1e-6f);
    }

    // Without a medium the opaque evaluation has at most two entries.
    Node plain = node("conductor");
    set(plain, "roughness", 40.0);
    Node rough = node("layer");
    set(rough, "roughness", 30.0);
    EXPECT_TRUE(plain.findInput(String("layer")).set(rough));
    auto const p = build(plain);
    SeededRandom rng(1);
    Hit hit;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(hit.on(*p, rng));
        MaterialEvaluate e{};
        p->onEvaluate(e, hit.ctx, hit.world(float3{0.6f, 0.f, 0.8f}), up);
        EXPECT_LE(e.count, 2u);
    }

    // A grazing outgoing direction at the lower interface fails the hit:
    // every later call yields nothing.
    ASSERT_TRUE(p->onHit(hit.ctx, rng, slanted, up, hit.outer, nullptr, 0, false));
    hit.ctx.woLocal.z = 1e-7f;
    p->onExtendedImpact(hit.ctx, rng);
    EXPECT_EQ(hit.ctx.spectral, nullptr);
    MaterialSample sample{};
    sample.pdf = 5.f;
    p->onSample(sample, rng, hit.ctx);
    EXPECT_EQ(sample.pdf, 0.f);
    MaterialEvaluate e{};
    p->onEvaluate(e, hit.ctx, hit.world(float3{0.6f, 0.f, 0.8f}), up);
    EXPECT_EQ(e.count, 0u);
    SpecF albedo;
    EXPECT_FALSE(p->onAlbedo(albedo, hit.ctx));

    // A skipped coat never reflects: every sample enters.
    Node holes = node("conductor");
    Node sparse = node("layer");
    set(sparse, "surfaceOpacity", 1.0);
    set(sparse, "roughness", 30.0);
    EXPECT_TRUE(holes.findInput(String("layer")).set(sparse));
    auto const h = build(holes);
    int skipped = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(hit.on(*h, rng));
        auto const& rec = MaterialStd::layeredOf(hit.ctx);
        if (!rec.layer.skipped)
            continue;
        ++skipped;
        EXPECT_EQ(rec.layer.probabilityBrdf, 0.f);
        EXPECT_FALSE(rec.layer.chooseBrdf);
        for (float f : rec.layer.fresnel.v)
            EXPECT_EQ(f, 0.f);
    }
    EXPECT_GT(skipped, 300);
}

TEST_F(MaterialStdScattering, SheetStraightPassAndAlbedo)
{
    // A sheet's unscattered sample keeps its direction, reports no
    // smoothness of its own and stays in the incident medium.
    Node sheet = node("sheet");
    set(sheet, "ior", 1.5);
    auto const m = build(sheet);
    SeededRandom rng(2);
    Hit hit;
    int passed = 0;
    for (int i = 0; i < 200; ++i) {
        MaterialSample s{};
        if (!FreshSampler{*m, rng, hit}(s) || s.wi.z > 0.f)
            continue;
        ++passed;
        EXPECT_NEAR(s.wi.x, -slanted.x, 1e-5f);
        EXPECT_NEAR(s.wi.y, -slanted.y, 1e-5f);
        EXPECT_NEAR(s.wi.z, -slanted.z, 1e-5f);
        EXPECT_EQ(s.smoothness, -1.f);
        EXPECT_EQ(s.crossedIor, &hit.outer);
    }
    EXPECT_GT(passed, 100);
    SpecF albedo;
    EXPECT_FALSE(m->onAlbedo(albedo, hit.ctx));

    // Albedo of bare lobes: a mirror conductor is white, a rough one shows
    // its normal-incidence reflectance, a diffuse one its colour.
    Node mirror = node("conductor");
    set(mirror, "roughness", 0.0);
    Node rough = node("conductor");
    set(rough, "roughness", 30.0);
    Node diffuse = node("orenNayar");
    EXPECT_TRUE(diffuse.findInput(String("reflectance")).set(Rgbad{{0.2, 0.4, 0.6, 1.0}}));
    auto const a = build(mirror), b = build(rough), c = build(diffuse);
    ASSERT_TRUE(hit.on(*a, rng));
    ASSERT_TRUE(a->onAlbedo(albedo, hit.ctx));
    EXPECT_EQ(albedo.v[3], 1.f);
    ASSERT_TRUE(hit.on(*b, rng));
    ASSERT_TRUE(b->onAlbedo(albedo, hit.ctx));
    EXPECT_GT(albedo.v[3], 0.f);
    EXPECT_LT(albedo.v[3], 1.f);
    ASSERT_TRUE(hit.on(*c, rng));
    ASSERT_TRUE(c->onAlbedo(albedo, hit.ctx));
    EXPECT_NEAR(albedo.v[0], 0.6f, 1e-5f);
    EXPECT_NEAR(albedo.v[7], 0.2f, 1e-5f);
}

// Every number a path's source hands out, in order: D a double, f a float,
// F a pair of floats, S a pair passed over (its place taken, its value never
// evaluated).
class LoggingRandom final : public RandomManager {
public:
    std::uint32_t uniformUint() override { return log('u'), m_source.uniformUint(); }
    std::uint32_t uniformUint(unsigned int n) override { return log('u'), m_source.uniformUint(n); }
    double uniformDouble() override { return log('D'), m_source.uniformDouble(); }
    double2 uniformDouble2() override { return log('P'), m_source.uniformDouble2(); }
    float uniformFloat() override { return log('f'), m_source.uniformFloat(); }
    float2 uniformFloat2() override { return log('F'), m_source.uniformFloat2(); }
    float uniformRandomFloat() override { return log('r'), m_source.uniformFloat(); }
    float2 uniformRandomFloat2() override { return log('R'), m_source.uniformFloat2(); }
    double uniformRandomDouble() override { return log('r'), m_source.uniformDouble(); }
    double2 uniformRandomDouble2() override { return log('R'), m_source.uniformDouble2(); }
    void skipFloat2(unsigned count) override
    {
        draws.append(count, 'S');
        m_source.skipFloat2(count);
    }

    std::string draws;

private:
    void log(char c) { draws.push_back(c); }
    SeededRandom m_source{17};
};

TEST_F(MaterialStdScattering, DrawOrderOfEachShape)
{
    // A GGX normal's eight candidate pairs: the first accepts, so the seven
    // others keep their places in the sequence unevaluated, except under a
    // scattering medium, whose single scattering draws a second normal of
    // the lower interface from that interface's pairs.
    std::string const candidates = "FSSSSSSS";
    std::string const eight = "FFFFFFFF";
    struct Case {
        char const* what;
        char const* type;
        double surfaceOpacity;
        bool medium;
        // The draws of the hit and of its extended impact.
        std::string hit, impact;
    } const cases[] = {
        {"coated conductor", "conductor", 100.0, false, "", candidates + candidates + "f"},
        {"coated conductor with a scattering medium", "conductor", 100.0, true, "",
         candidates + eight + "f" + "ff" + "F"},
        {"half a coat over a conductor", "conductor", 50.0, false, "D", candidates + candidates + "f"},
        // The pair the single scattering's bounce would read, then the
        // diffuse sample's.
        {"coated diffuse", "orenNayar", 100.0, false, "", candidates + "SF" + "f"},
        {"coated diffuse with a scattering medium", "orenNayar", 100.0, true, "", candidates + "FF" + "f" + "ff" + "F"},
        {"coated random walk", "subsurface", 100.0, false, "", candidates + "f"},
        {"sheet", "sheet", 100.0, false, "", candidates + candidates + "f" + "f"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Node n = node(c.type);
        Node layer = n;
        if (std::string(c.type) != "sheet") {
            if (std::string(c.type) == "conductor")
                set(n, "roughness", 30.0);
            layer = node("layer");
            EXPECT_TRUE(n.findInput(String("layer")).set(layer));
        }
        set(layer, "roughness", 20.0);
        set(layer, "surfaceOpacity", c.surfaceOpacity);
        EXPECT_TRUE(layer.findInput(String("mediumOpacity")).set(String("ignore")));
        if (c.medium) {
            Node s = node("scattering");
            set(s, "albedo", 0.5);
            EXPECT_TRUE(layer.findInput(String("scattering")).set(s));
        }
        auto const m = build(n);
        LoggingRandom rng;
        Hit hit;
        hit.ctx.spectral = &lanes();
        ASSERT_TRUE(m->onHit(hit.ctx, rng, slanted, up, hit.outer, nullptr, 0, false));
        EXPECT_EQ(rng.draws, c.hit);
        rng.draws.clear();
        m->onExtendedImpact(hit.ctx, rng);
        ASSERT_NE(hit.ctx.spectral, nullptr);
        EXPECT_EQ(rng.draws, c.impact);
    }
}

TEST_F(MaterialStdScattering, TheWholeCycleFitsTheContextSize)
{
    std::vector<Node> nodes;
    for (char const* type : {"conductor", "orenNayar", "subsurface"}) {
        Node n = node(type);
        Node layer = node("layer");
        set(layer, "roughness", 20.0);
        set(layer, "surfaceOpacity", 70.0);
        EXPECT_TRUE(layer.findInput(String("mediumOpacity")).set(String("ignore")));
        EXPECT_TRUE(layer.findInput(String("transmittance")).set(Rgbad{{0.5, 0.7, 0.9, 1.0}}));
        Node s = node("scattering");
        set(s, "albedo", 0.7);
        set(s, "anisotropy", 0.3);
        EXPECT_TRUE(layer.findInput(String("scattering")).set(s));
        EXPECT_TRUE(n.findInput(String("layer")).set(layer));
        nodes.push_back(n);
        nodes.push_back(node(type));
    }
    Node sheet = node("sheet");
    Node s = node("scattering");
    set(s, "albedo", 0.5);
    EXPECT_TRUE(sheet.findInput(String("scattering")).set(s));
    nodes.push_back(sheet);
    SeededRandom rng(9);
    for (Node const& n : nodes) {
        SCOPED_TRACE(n.name().buf());
        auto const m = build(n);
        for (int i = 0; i < 50; ++i) {
            std::size_t const bytes = m->contextSize;
            void* room = ::operator new(bytes, std::align_val_t{32});
            std::memset(room, 0, bytes);
            auto* ctx = new (room) MaterialContext{};
            ctx->frame = TangentFrame(up);
            ctx->frameBlend = 1.f;
            ctx->spectral = &lanes();
            SpecF outer = specFilled(1.f);
            if (m->onHit(*ctx, rng, slanted, up, outer, nullptr, 2, false)) {
                m->onExtendedImpact(*ctx, rng);
                MaterialSample sample{};
                m->onSample(sample, rng, *ctx);
                MaterialEvaluate e{};
                m->onEvaluate(e, *ctx, float3{0.6f, 0.f, 0.8f}, up);
                m->onEvaluate(e, *ctx, float3{0.f, 0.6f, -0.8f}, up);
                SpecF albedo;
                (void)m->onAlbedo(albedo, *ctx);
            }
            ::operator delete(room, std::align_val_t{32});
        }
    }
}

} // namespace

// The plain coat (clear, over the rough diffuse base) has its own hit,
// impact, evaluation and sampling; they must give what the general coated
// forms give, bit for bit, and draw the same numbers. Each case is built
// twice from one node, the second sent the general way.
// The clear coat's own forms over the diffuse base and over the random
// walk against the general forms: the same draws and the same bits, for
// walks entered from outside and left from inside.
TEST_F(MaterialStdScattering, TheClearCoatsAreTheGeneralCoatBitForBit)
{
    struct Case {
        char const* name;
        double ior;
        double roughness;
        double anisotropy;
        double rotation;
        double opacity;
        double gd;
        bool film;
        Rgbad colour;
    };
    Rgbad const white{{1.0, 1.0, 1.0, 1.0}};
    Rgbad const red{{0.8, 0.2, 0.1, 1.0}};
    Case const cases[] = {
        {"rough plastic", 1.5, 30.0, 0.0, 0.0, 100.0, 60.0, false, red},
        {"smooth coat", 1.5, 0.0, 0.0, 0.0, 100.0, 0.0, false, white},
        {"roughest coat", 1.5, 100.0, 0.0, 0.0, 100.0, 20.0, false, red},
        {"anisotropic turned coat", 1.8, 40.0, 70.0, 35.0, 100.0, 60.0, false, red},
        {"matched coat", 1.0, 30.0, 0.0, 0.0, 100.0, 60.0, false, white},
        {"coat with holes", 1.5, 20.0, 0.0, 0.0, 50.0, 60.0, false, red},
        {"coat with a film", 1.4, 25.0, 0.0, 0.0, 100.0, 30.0, true, red},
    };
    struct Base {
        char const* type;
        char const* colour;
        bool MaterialStd::*form;
    };
    Base const bases[] = {{"orenNayar", "reflectance", &MaterialStd::plainCoatPath},
                          {"subsurface", "color", &MaterialStd::walkCoatPath}};
    float3 const views[] = {up, slanted, float3{0.7f, 0.1f, 0.7071f}, float3{-0.2f, 0.97f, 0.1375f}};
    // Beside the lights above, one below the surface and one in its plane,
    // which the coat's entry checks turn away; each is also evaluated with
    // a geometric normal that disowns the side it comes from.
    float3 const lights[] = {up,
                             float3{0.6f, 0.f, 0.8f},
                             float3{-0.3f, -0.5f, 0.8124f},
                             float3{0.f, 0.95f, 0.3122f},
                             float3{0.3f, 0.2f, -0.9327f},
                             float3{0.8f, 0.6f, 0.f}};
    float3 const geometricNormals[] = {up, float3{0.f, 0.f, -1.f}};
    // Met from outside, and from inside, where a walk leaves.
    SpecF const walkIndex = specFilled(1.4f);
    SpecF const* const inners[] = {nullptr, &walkIndex};
    auto const bits = [](void const* p, std::size_t n) { return std::string(static_cast<char const*>(p), n); };
    for (Base const& base : bases) {
        SCOPED_TRACE(base.type);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            Node n = node(base.type);
            EXPECT_TRUE(n.findInput(String(base.colour)).set(c.colour));
            if (base.form == &MaterialStd::plainCoatPath)
                set(n, "gd", c.gd);
            Node layer = node("layer");
            set(layer, "ior", c.ior);
            set(layer, "roughness", c.roughness);
            set(layer, "anisotropy", c.anisotropy);
            set(layer, "rotation", c.rotation);
            set(layer, "surfaceOpacity", c.opacity);
            if (c.film) {
                Node film = node("thinFilm");
                set(film, "thickness", 350.0);
                EXPECT_TRUE(layer.findInput(String("thinFilm")).set(film));
            }
            EXPECT_TRUE(n.findInput(String("layer")).set(layer));
            auto const fast = build(n);
            auto general = build(n);
            ASSERT_TRUE((*fast).*base.form);
            ASSERT_FALSE(fast->plainCoatPath && fast->walkCoatPath);
            (*general).*base.form = false;

            for (SpecF const* inner : inners) {
                SCOPED_TRACE(inner == nullptr ? "from outside" : "from inside");
                for (float3 wo : views) {
                    SCOPED_TRACE(wo.z);
                    SeededRandom rngA(91), rngB(91);
                    Hit a, b;
                    for (int i = 0; i < 300; ++i) {
                        bool const okA = a.on(*fast, rngA, wo, inner);
                        ASSERT_EQ(okA, b.on(*general, rngB, wo, inner));
                        if (!okA)
                            continue;
                        for (float3 l : lights) {
                            for (float3 ng : geometricNormals) {
                                MaterialEvaluate ea{}, eb{};
                                fast->onEvaluate(ea, a.ctx, a.world(l), ng);
                                general->onEvaluate(eb, b.ctx, b.world(l), ng);
                                ASSERT_EQ(ea.count, eb.count);
                                for (unsigned k = 0; k < ea.count; ++k) {
                                    MaterialContribution const& x = ea.contributions[k];
                                    MaterialContribution const& y = eb.contributions[k];
                                    EXPECT_EQ(bits(&x.pdf, 4), bits(&y.pdf, 4));
                                    EXPECT_EQ(bits(&x.value, sizeof(SpecF)), bits(&y.value, sizeof(SpecF)));
                                    EXPECT_EQ(bits(&x.smoothness, 4), bits(&y.smoothness, 4));
                                }
                            }
                        }
                        MaterialSample sa{}, sb{};
                        fast->onSample(sa, rngA, a.ctx);
                        general->onSample(sb, rngB, b.ctx);
                        EXPECT_EQ(bits(&sa.pdf, 4), bits(&sb.pdf, 4));
                        if (sa.pdf >= 1e-6f) {
                            EXPECT_EQ(bits(&sa.weight, sizeof(SpecF)), bits(&sb.weight, sizeof(SpecF)));
                            EXPECT_EQ(bits(&sa.wi, sizeof(float3)), bits(&sb.wi, sizeof(float3)));
                            EXPECT_EQ(bits(&sa.smoothness, 4), bits(&sb.smoothness, 4));
                            EXPECT_EQ(sa.crossedIor == nullptr, sb.crossedIor == nullptr);
                            EXPECT_EQ(sa.wavelengthIndex, sb.wavelengthIndex);
                        }
                        // What the walk's medium is made of, read by the stages.
                        EXPECT_EQ(a.ctx.mediumKind, b.ctx.mediumKind);
                        EXPECT_EQ(a.ctx.hitFlags, b.ctx.hitFlags);
                        ASSERT_EQ(a.ctx.attenuation == nullptr, b.ctx.attenuation == nullptr);
                        if (a.ctx.attenuation != nullptr) {
                            EXPECT_EQ(bits(a.ctx.attenuation, sizeof(SpecF)),
                                      bits(b.ctx.attenuation, sizeof(SpecF)));
                        }
                        SpecF albedoA{}, albedoB{};
                        ASSERT_EQ(fast->onAlbedo(albedoA, a.ctx), general->onAlbedo(albedoB, b.ctx));
                        EXPECT_EQ(bits(&albedoA, sizeof(SpecF)), bits(&albedoB, sizeof(SpecF)));
                        // The same numbers drawn: the generators stay in step.
                        ASSERT_EQ(rngA.uniformFloat(), rngB.uniformFloat());
                    }
                }
            }
        }
    }

    // A coat with a medium takes neither form.
    for (char const* type : {"orenNayar", "subsurface"}) {
        Node tinted = node(type);
        Node glaze = node("layer");
        EXPECT_TRUE(glaze.findInput(String("transmittance")).set(Rgbad{{0.5, 0.7, 0.9, 1.0}}));
        EXPECT_TRUE(tinted.findInput(String("layer")).set(glaze));
        auto const m = build(tinted);
        EXPECT_FALSE(m->plainCoatPath || m->walkCoatPath) << type;
    }
}

// An edit that takes a clear coat away leaves no coat's form behind: its
// hit would read a record the bare lobe's context does not hold.
TEST_F(MaterialStdScattering, AnEditThatRemovesTheCoatEndsItsForm)
{
    for (char const* type : {"orenNayar", "subsurface"}) {
        SCOPED_TRACE(type);
        Node n = node(type);
        Node layer = node("layer");
        set(layer, "ior", 1.5);
        set(layer, "roughness", 30.0);
        EXPECT_TRUE(n.findInput(String("layer")).set(layer));
        auto const m = build(n);
        ASSERT_TRUE(m->plainCoatPath || m->walkCoatPath);
        EXPECT_TRUE(n.findInput(String("layer")).set(Node()));
        ASSERT_TRUE(m->initialize());
        m->onPrepare();
        EXPECT_EQ(m->shape(), MaterialStd::Shape::single);
        EXPECT_FALSE(m->plainCoatPath || m->walkCoatPath);
        EXPECT_EQ(m->evaluatesAhead, nullptr);
        EXPECT_EQ(m->texelsAhead, nullptr);
    }
}

// A light sample the plain coat says it lights diffusely is traced before
// it is evaluated: wherever the answer is yes, the evaluation must append
// the base's diffuse contribution of a density the stages count. Lights
// near the surface's plane and near the side test's edge, and coats whose
// probability of reflection comes near its cap, are where it could fail.
TEST_F(MaterialStdScattering, ThePlainCoatsAnswerAheadHoldsForItsEvaluation)
{
    struct Case {
        char const* name;
        double ior;
        double roughness;
        double opacity;
    };
    Case const cases[] = {
        {"rough plastic", 1.5, 30.0, 100.0},
        {"smooth dense coat", 3.0, 0.0, 100.0},
        {"roughest coat", 1.5, 100.0, 100.0},
        {"coat with holes", 1.5, 20.0, 50.0},
    };
    float3 const views[] = {up, slanted, float3{-0.2f, 0.97f, 0.1375f}, float3{0.999f, 0.f, 0.0447f}};
    float3 const lights[] = {up,
                             float3{0.6f, 0.f, 0.8f},
                             float3{0.f, 0.9999f, 0.0141f},
                             float3{0.f, 0.99995f, 0.01f},
                             float3{0.99995f, 0.f, 0.0099f},
                             float3{0.8f, 0.6f, 0.f},
                             float3{0.3f, 0.2f, -0.9327f}};
    // The geometric normal up, down, and tilted so that it disowns the
    // grazing lights alone.
    float3 const geometricNormals[] = {up, float3{0.f, 0.f, -1.f}, float3{0.f, -0.0995f, 0.995f}};
    unsigned yes = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Node n = node("orenNayar");
        white(n, "reflectance");
        Node layer = node("layer");
        set(layer, "ior", c.ior);
        set(layer, "roughness", c.roughness);
        set(layer, "surfaceOpacity", c.opacity);
        EXPECT_TRUE(n.findInput(String("layer")).set(layer));
        auto const m = build(n);
        ASSERT_TRUE(m->plainCoatPath);
        EXPECT_EQ(m->evaluatesAhead, m.get());
        for (float3 wo : views) {
            SCOPED_TRACE(wo.z);
            SeededRandom rng(17);
            Hit hit;
            for (int i = 0; i < 200; ++i) {
                if (!hit.on(*m, rng, wo))
                    continue;
                for (float3 l : lights) {
                    for (float3 ng : geometricNormals) {
                        float3 const wi = hit.world(l);
                        if (!m->onEvaluatesDiffuse(hit.ctx, wi, ng))
                            continue;
                        ++yes;
                        MaterialEvaluate e{};
                        m->onEvaluate(e, hit.ctx, wi, ng);
                        bool diffuse = false;
                        for (unsigned k = 0; k < e.count; ++k)
                            diffuse = diffuse || (e.contributions[k].smoothness == 0.f &&
                                                  e.contributions[k].pdf >= pdfEpsilon);
                        EXPECT_TRUE(diffuse) << l.x << ' ' << l.y << ' ' << l.z << " against " << ng.z;
                    }
                }
                MaterialSample s{};
                m->onSample(s, rng, hit.ctx);
            }
        }
        // Below the surface, or from a general coat, the answer is no.
        Hit hit;
        SeededRandom rng(5);
        ASSERT_TRUE(hit.on(*m, rng));
        EXPECT_FALSE(m->onEvaluatesDiffuse(hit.ctx, hit.world(float3{0.3f, 0.2f, -0.9327f}), up));
        m->plainCoatPath = false;
        EXPECT_FALSE(m->onEvaluatesDiffuse(hit.ctx, hit.world(up), up));
    }
    // Lights well above the surface are answered ahead.
    EXPECT_GT(yes, 1000u);
}
