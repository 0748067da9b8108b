// The Lambert and shadow materials: the reflectance of a hit, both samplers
// against the cosine density, evaluation against sampling, energy and the
// edge directions.

#include "tests/engine/material_fixture.h"

#include "engine/materials/material_lambert.h"

#include "core/containers/small_vector_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::String;
using tq::quelt_sdk::AttrType;

constexpr double pi = 3.141592653589793;

// Seeded uniform numbers: a fixed stream, so the statistics below are
// deterministic.
class SeededRandom final : public RandomManager {
public:
    std::uint32_t uniformUint() override { return m_engine(); }
    std::uint32_t uniformUint(unsigned int n) override { return static_cast<std::uint32_t>(uniformDouble() * n); }
    double uniformDouble() override { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }
    double2 uniformDouble2() override { return {uniformDouble(), uniformDouble()}; }
    float uniformFloat() override { return std::uniform_real_distribution<float>(0.f, 1.f)(m_engine); }
    float2 uniformFloat2() override { return {uniformFloat(), uniformFloat()}; }
    float uniformRandomFloat() override { return uniformFloat(); }
    float2 uniformRandomFloat2() override { return uniformFloat2(); }
    double uniformRandomDouble() override { return uniformDouble(); }
    double2 uniformRandomDouble2() override { return uniformDouble2(); }

private:
    std::mt19937 m_engine{20261218u};
};

// A wavelength set whose reflectance basis sums to 1 in every lane.
VectorizedData const& spectral()
{
    static VectorizedData const data = [] {
        VectorizedData d{};
        for (int i = 0; i < 8; ++i) {
            d.reflectanceRed[i] = 0.2f + 0.05f * float(i);
            d.reflectanceGreen[i] = 0.5f - 0.05f * float(i);
            d.reflectanceBlue[i] = 0.3f;
        }
        return d;
    }();
    return data;
}

// A context hit from wo above the z-up frame.
struct Hit {
    std::unique_ptr<MaterialContextBig> big = makeContext();
    MaterialContext& ctx = big->context;
    SpecF outer = specFilled(1.f);
    ScriptedRandom rng;

    bool on(Material const& m, float3 wo)
    {
        ctx.spectral = &spectral();
        return m.onHit(ctx, rng, wo, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false);
    }
};

// A node-less white Lambert, prepared.
struct White : MaterialLambert {
    White() : MaterialLambert(tq::quelt_sdk::Node())
    {
        (void)initialize(Rgb{1.f, 1.f, 1.f});
        onPrepare();
    }
};

// Chi-square of directions against cos θ/π over bins of cos θ and φ.
template <class Draw>
double chiSquare(Draw&& draw, int count)
{
    constexpr int thetaBins = 10, phiBins = 8;
    double observed[thetaBins][phiBins] = {};
    for (int i = 0; i < count; ++i) {
        double3 const d = draw();
        int const t = std::min(thetaBins - 1, static_cast<int>(d.z * thetaBins));
        double phi = std::atan2(d.y, d.x);
        if (phi < 0)
            phi += 2 * pi;
        int const p = std::min(phiBins - 1, static_cast<int>(phi / (2 * pi) * phiBins));
        if (t < 0)
            return 1e30; // below the surface
        observed[t][p] += 1;
    }
    double chi = 0;
    for (int t = 0; t < thetaBins; ++t) {
        double const a = double(t) / thetaBins, b = double(t + 1) / thetaBins;
        double const expected = count * (b * b - a * a) / phiBins; // ∫ cos/π over the cell
        for (int p = 0; p < phiBins; ++p)
            chi += (observed[t][p] - expected) * (observed[t][p] - expected) / expected;
    }
    return chi;
}

class Lambert : public MaterialNodesTest {};

TEST_F(Lambert, BothSamplersFollowTheCosineDensity)
{
    White const m;
    Hit hit;
    ASSERT_TRUE(hit.on(m, float3{0.f, 0.6f, 0.8f}));
    SeededRandom rng;
    constexpr int n = 200000;
    double const floatChi = chiSquare(
        [&] {
            MaterialSample s{};
            m.onSample(s, rng, hit.ctx);
            EXPECT_NEAR(s.pdf, s.wi.z / pi, 1e-5);
            return double3{s.wi.x, s.wi.y, s.wi.z};
        },
        n);
    double const doubleChi = chiSquare(
        [&] {
            MaterialSamplesBPT set{};
            set.random = rng.uniformDouble2();
            m.onSample(set, hit.ctx);
            EXPECT_EQ(set.count, 1u);
            EXPECT_NEAR(set.samples[0].pdf, set.samples[0].wi.z / pi, 1e-12);
            return set.samples[0].wi;
        },
        n);
    // 79 degrees of freedom: 124 is the 0.1 % tail.
    EXPECT_LT(floatChi, 124.0);
    EXPECT_LT(doubleChi, 124.0);
}

TEST_F(Lambert, WhiteFurnaceConservesEnergy)
{
    White const m;
    Hit hit;
    ASSERT_TRUE(hit.on(m, float3{0.3f, 0.f, 0.9539392f}));
    for (float v : MaterialLambert::reflectanceOf(hit.ctx).v)
        ASSERT_NEAR(v, 1.f, 1e-6f);
    // Directions uniform over the hemisphere, density 1/2π: the mean of
    // value·pdf over that density is the albedo.
    SeededRandom rng;
    double sum = 0;
    constexpr int n = 400000;
    for (int i = 0; i < n; ++i) {
        double const z = rng.uniformDouble();
        double const phi = 2 * pi * rng.uniformDouble();
        double const r = std::sqrt(std::max(0.0, 1 - z * z));
        float3 const wi{float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)};
        MaterialEvaluate e{};
        m.onEvaluate(e, hit.ctx, wi, float3{0.f, 0.f, 1.f});
        if (e.count == 1)
            sum += double(e.contributions[0].value[0]) * e.contributions[0].pdf * 2 * pi;
    }
    EXPECT_NEAR(sum / n, 1.0, 0.005);
}

TEST_F(Lambert, EvaluationMatchesSamplingAndIsReciprocal)
{
    White const m;
    Hit hit;
    // The world's own axes, exactly: the double path is then exact to double
    // rounding. A frame made from the normal has a tangent of 0.99999994 on
    // some processors, which alone would move the densities by 1e-8.
    hit.ctx.frame.normal = float3{0.f, 0.f, 1.f};
    hit.ctx.frame.tangent = float3{1.f, 0.f, 0.f};
    hit.ctx.frame.bitangent = float3{0.f, 1.f, 0.f};
    ASSERT_TRUE(hit.on(m, float3{0.f, 0.6f, 0.8f}));
    float3 const up{0.f, 0.f, 1.f};
    SeededRandom rng;
    for (int i = 0; i < 50; ++i) {
        MaterialSample s{};
        m.onSample(s, rng, hit.ctx);
        ASSERT_GT(s.pdf, 0.f);
        MaterialEvaluate e{};
        m.onEvaluate(e, hit.ctx, s.wi, up); // the frame is the world's
        ASSERT_EQ(e.count, 1u);
        EXPECT_NEAR(e.contributions[0].pdf, s.pdf, 1e-6f);
        EXPECT_EQ(e.contributions[0].context, &hit.ctx);

        MaterialSamplesBPT set{};
        set.random = rng.uniformDouble2();
        m.onSample(set, hit.ctx);
        ASSERT_EQ(set.count, 1u);
        MaterialSampleBPT const& b = set.samples[0];
        MaterialEvaluateBPT eb{};
        m.onEvaluate(eb, b.wi, double3{0, 0, 1}, hit.ctx);
        ASSERT_EQ(eb.count, 1u);
        EXPECT_NEAR(eb.contributions[0].pdf, b.pdf, 1e-12);
        EXPECT_NEAR(eb.contributions[0].pdfReverse, b.pdfReverse, 1e-7);

        // Swapping the directions swaps the densities.
        float3 const wo = hit.ctx.woLocal;
        hit.ctx.woLocal = float3{float(b.wi.x), float(b.wi.y), float(b.wi.z)};
        MaterialEvaluateBPT swapped{};
        m.onEvaluate(swapped, widen(wo), double3{0, 0, 1}, hit.ctx);
        hit.ctx.woLocal = wo;
        ASSERT_EQ(swapped.count, 1u);
        EXPECT_NEAR(swapped.contributions[0].pdf, eb.contributions[0].pdfReverse, 1e-6);
        EXPECT_NEAR(swapped.contributions[0].pdfReverse, eb.contributions[0].pdf, 1e-6);
    }
}

TEST_F(Lambert, EdgeDirections)
{
    White m;
    Hit hit;
    ASSERT_TRUE(hit.on(m, float3{0.f, 0.f, 1.f}));

    // u = 1: the direction would lie in the plane, no sample in either precision.
    ScriptedRandom edge({1.0, 0.25});
    MaterialSample s{};
    s.pdf = 5.f;
    m.onSample(s, edge, hit.ctx);
    EXPECT_EQ(s.pdf, 0.f);
    MaterialSampleBPT record{};
    EXPECT_FALSE(MaterialLambert::Sample(record, double3{0, 0, 1}, specFilled(1.f), double2{1.0, 0.25}));

    // v = 0: in the plane of the normal and the bitangent.
    ScriptedRandom zero({0.5, 0.0});
    m.onSample(s, zero, hit.ctx);
    EXPECT_EQ(s.wi.x, 0.f);
    EXPECT_GT(s.wi.y, 0.f);
    EXPECT_EQ(s.crossedIor, nullptr);
    EXPECT_EQ(s.smoothness, 0.f);
    EXPECT_EQ(s.wavelengthIndex, 0xff);

    // The BPT sampler on a light path needs wo above the surface.
    MaterialSamplesBPT set{};
    set.random = double2{0.5, 0.5};
    set.frontOnly = true;
    hit.ctx.woLocal = float3{0.f, 0.f, 1e-7f};
    m.onSample(set, hit.ctx);
    EXPECT_EQ(set.count, 0u);

    // BPT evaluation: the reverse density must be a real density.
    struct Case {
        float c;
        bool frontOnly;
        double3 wi;
        std::uint8_t sides;
        unsigned expected;
    } const cases[] = {
        {0.8f, false, {0, 0.6, 0.8}, sideReflects, 1},
        {-0.5f, false, {0, 0.6, 0.8}, sideReflects, 0},  // negative reverse density
        {2e-6f, false, {0, 0.6, 0.8}, sideReflects, 0},  // reverse density below 1e-6
        {-0.5f, true, {0, 0.6, 0.8}, sideReflects, 0},   // light side: signed cosine
        {0.8f, false, {0, 0.6, -0.8}, sideReflects | sideTransmits, 0}, // wi below
    };
    for (Case const& c : cases) {
        m.sides = c.sides;
        hit.ctx.woLocal = float3{0.f, 0.f, c.c};
        MaterialEvaluateBPT e{};
        e.frontOnly = c.frontOnly;
        m.onEvaluate(e, c.wi, double3{0, 0, 1}, hit.ctx);
        EXPECT_EQ(e.count, c.expected) << c.c << " " << c.wi.z;
        MaterialEvaluate f{};
        m.onEvaluate(f, hit.ctx, float3{float(c.wi.x), float(c.wi.y), float(c.wi.z)}, float3{0.f, 0.f, 1.f});
        if (c.wi.z < 0) {
            EXPECT_EQ(f.count, 0u);
        }
    }

    // wi on the other side of the geometric surface than of the shading one.
    m.sides = sideReflects;
    hit.ctx.woLocal = float3{0.f, 0.f, 1.f};
    MaterialEvaluate f{};
    m.onEvaluate(f, hit.ctx, float3{0.f, 0.6f, 0.8f}, float3{0.f, 0.f, -1.f});
    EXPECT_EQ(f.count, 0u);
}

TEST_F(Lambert, ReflectanceFromTheNode)
{
    Node node = make("lambert", "l");
    add(node, "reflectance", AttrType::Rgba, tq::math::Rgbad{{2.0, -1.0, 0.5, 1.0}});
    add(node, "priority", AttrType::Int, 2000000ll);
    MaterialLambert m{node};
    EXPECT_EQ(m.color.r, 0.f); // read by onPrepare
    m.onPrepare();
    EXPECT_EQ(m.color.r, 2.f); // unclamped
    EXPECT_EQ(m.color.g, -1.f);
    EXPECT_EQ(m.priority, 1000000);
    EXPECT_EQ(m.sides, sideReflects);
    EXPECT_EQ(m.lobeCount, 1u);
    EXPECT_EQ(m.lowestSmoothness, 0.f);
    EXPECT_EQ(m.contextSize, sizeof(MaterialContext) + sizeof(SpecF));
    EXPECT_NE(m.flags & prepared, 0);

    Hit hit;
    ASSERT_TRUE(hit.on(m, float3{0.f, 0.f, 1.f}));
    SpecF albedo{};
    ASSERT_TRUE(m.onAlbedo(albedo, hit.ctx));
    for (int i = 0; i < 8; ++i) {
        VectorizedData const& d = spectral();
        float const raw = 2.f * d.reflectanceRed[i] - d.reflectanceGreen[i] + 0.5f * d.reflectanceBlue[i];
        EXPECT_FLOAT_EQ(albedo.v[i], std::clamp(raw, 0.f, 1.f));
    }

    // A node-less grey keeps its colour through onPrepare.
    MaterialLambert grey{tq::quelt_sdk::Node()};
    (void)grey.initialize(Rgb{0.5f, 0.5f, 0.5f});
    grey.onPrepare();
    EXPECT_EQ(grey.color.g, 0.5f);
    EXPECT_EQ(grey.uvIndex, tq::quelt_sdk::uvIndexNone);

    // A hit on the back of the frame computes nothing.
    EXPECT_FALSE(hit.on(m, float3{0.f, 0.f, -1.f}));
}

TEST_F(Lambert, EveryLaneOfTheReflectanceLandsInTheUnitRange)
{
    // The lanes are spread four at a time; each must be what the one-lane
    // formula gives, bit for bit: values below 0 (and a NaN) give 0, values
    // of 1 and more give 1, and the lanes of both halves are kept apart.
    VectorizedData lanes{};
    for (int i = 0; i < 8; ++i) {
        lanes.reflectanceRed[i] = -0.5f + 0.25f * float(i);
        lanes.reflectanceGreen[i] = 0.125f * float(i % 3);
        lanes.reflectanceBlue[i] = i == 5 ? -0.f : 0.3f;
    }
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    for (Rgb const colour : {Rgb{1.f, 1.f, 1.f}, Rgb{2.f, 0.f, 0.f}, Rgb{0.f, 0.f, -1.f}, Rgb{nan, 0.5f, 0.5f},
                             Rgb{inf, 0.f, 0.f}, Rgb{0.f, 0.f, 0.f}, Rgb{0.7f, 3.f, -0.2f}}) {
        MaterialLambert m{tq::quelt_sdk::Node()};
        (void)m.initialize(colour);
        m.onPrepare();
        Hit hit;
        hit.ctx.spectral = &lanes;
        ASSERT_TRUE(m.onHit(hit.ctx, hit.rng, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, hit.outer, nullptr, 0,
                            false));
        SpecF albedo{};
        ASSERT_TRUE(m.onAlbedo(albedo, hit.ctx));
        for (int i = 0; i < 8; ++i) {
            float const v = colour.r * lanes.reflectanceRed[i] + colour.g * lanes.reflectanceGreen[i] +
                            colour.b * lanes.reflectanceBlue[i];
            float const expected = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(albedo.v[i]), std::bit_cast<std::uint32_t>(expected))
                << "lane " << i << " of (" << colour.r << ", " << colour.g << ", " << colour.b << ")";
        }
    }
}

TEST_F(Lambert, HitNeedsFollowTheConnectedInputs)
{
    // Constant inputs leave nothing to evaluate at a hit; a texture on the
    // reflectance or the opacity needs the hit's context and UV sets.
    struct Case {
        char const* name;
        char const* connected;
        std::uint8_t needs;
    };
    for (Case const c : {Case{"constant", nullptr, 0}, Case{"textured", "reflectance", needsHitContext},
                         Case{"cut out", "opacity", needsHitContext}}) {
        Node node = make("lambert", c.name);
        add(node, "reflectance", AttrType::Rgba, tq::math::Rgbad{{0.5, 0.5, 0.5, 1.0}});
        if (c.connected != nullptr) {
            tq::quelt_sdk::Output const out = std::strcmp(c.connected, "opacity") == 0
                                                  ? valueOutput("alpha", 50.0)
                                                  : make("testColour", "tex").output(String("out"));
            ASSERT_TRUE(node.findInput(String(c.connected)).connect(out)) << c.name;
        }
        MaterialLambert m{node};
        EXPECT_EQ(m.hitNeeds, needsEverything) << "not prepared yet: " << c.name;
        m.onPrepare();
        EXPECT_EQ(m.hitNeeds, c.needs) << c.name;
        // Initialising again forgets the answer until the next preparation.
        (void)m.initialize(Rgb{0.f, 0.f, 0.f});
        EXPECT_EQ(m.hitNeeds, needsEverything) << c.name;
    }

    White const white;
    EXPECT_EQ(white.hitNeeds, 0u);
    MaterialShadow shadow;
    shadow.onPrepare();
    EXPECT_EQ(shadow.hitNeeds, 0u);
}

TEST_F(Lambert, ShadowMaterial)
{
    MaterialShadow shadow;
    EXPECT_EQ(shadow.priority, -1000000);
    EXPECT_EQ(shadow.opacity, 0.f);
    EXPECT_EQ(shadow.uvIndex, 0u);
    EXPECT_NE(shadow.flags & hasTransparency, 0);

    // Fully transparent to the cut-out test of the BPT path.
    SpecF const outer = specFilled(1.f);
    Array<float2, 16> const uvs{};
    alignas(16) static unsigned char unreadInstance[4096] = {};
    SpecF t = specFilled(9.f);
    SpecF const* crossed = &outer;
    SpecF const* through =
        shadow.onImpactTransparencyBPT(t, spectral(), crossed, *reinterpret_cast<Instance const*>(unreadInstance),
                                       double3{0, 0, 0}, Impact{}, TangentFrame(float3{0.f, 0.f, 1.f}), uvs, outer,
                                       nullptr, nullptr, -1.f);
    EXPECT_EQ(through, &outer);
    for (float v : t.v)
        EXPECT_EQ(v, 1.f);

    // White diffuse on the float path, nothing on the BPT path.
    Hit hit;
    ASSERT_TRUE(hit.on(shadow, float3{0.f, 0.f, 1.f}));
    EXPECT_EQ(hit.ctx.opacity, 0.f);
    ScriptedRandom rng({0.5, 0.5});
    MaterialSample s{};
    shadow.onSample(s, rng, hit.ctx);
    EXPECT_NEAR(s.pdf, std::sqrt(0.5f) / float(pi), 1e-6f);
    EXPECT_EQ(s.weight[3], 1.f);
    MaterialEvaluate e{};
    shadow.onEvaluate(e, hit.ctx, float3{0.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f});
    ASSERT_EQ(e.count, 1u);
    EXPECT_EQ(e.contributions[0].value[7], 1.f);
    MaterialSamplesBPT set{};
    set.random = double2{0.5, 0.5};
    shadow.onSample(set, hit.ctx);
    EXPECT_EQ(set.count, 0u);
    MaterialEvaluateBPT eb{};
    shadow.onEvaluate(eb, double3{0, 0, 1}, double3{0, 0, 1}, hit.ctx);
    EXPECT_EQ(eb.count, 0u);
}

} // namespace
