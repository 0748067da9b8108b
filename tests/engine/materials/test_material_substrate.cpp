// The substrate material over each of its lobe families, in both
// precisions: sampling against evaluation, the sampled directions against
// the evaluated density, the white furnace, and the side, density, albedo
// and skip rules.

#include "tests/engine/bsdf_harness.h"
#include "tests/engine/bsdf_msa_fixture.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/materials/material_substrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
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
namespace harness = engine_test::bsdf;

// A white colour is 1 in every lane.
VectorizedData const& lanes()
{
    return engine_test::primaryLanes();
}

float3 const up{0.f, 0.f, 1.f};

// A prepared substrate and a hit on it from wo, over the z-up frame.
struct Hit {
    std::unique_ptr<MaterialContextBig> big = makeContext();
    MaterialContext& ctx = big->context;
    SpecF outer = specFilled(1.f);

    bool on(MaterialSubstrate const& m, float3 wo)
    {
        ctx.spectral = &lanes();
        SeededRandom rng(1);
        return m.onHit(ctx, rng, wo, up, outer, nullptr, 0, false);
    }
};

struct Family {
    char const* name;
    char const* type;
    std::function<void(Node&)> setUp;
    // The lobe keeps all energy (a white furnace shows 1).
    bool conserves;
};

class Substrate : public MaterialNodesTest {
public:
    void SetUp() override
    {
        MaterialNodesTest::SetUp();
        // The energy-compensation tables, as a render's preparation loads
        // them.
        ASSERT_TRUE(BsdfData::Prepare());
    }

    // The white furnace of a compensated lobe keeps its energy only with the
    // tables loaded.
    static bool compensated() { return engine_test::compensationTablesReady(); }

    std::unique_ptr<MaterialSubstrate> build(Family const& f)
    {
        Node node = make(f.type, (std::string("s") + std::to_string(counter++)).c_str());
        f.setUp(node);
        auto m = std::make_unique<MaterialSubstrate>(node);
        m->onPrepare();
        return m;
    }

    static void set(Node& n, char const* input, double value)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(value)) << input;
    }
    static void white(Node& n, char const* input)
    {
        EXPECT_TRUE(n.findInput(String(input)).set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}})) << input;
    }

    std::vector<Family> families() const
    {
        return {
            {"white conductor", "conductor",
             [](Node& n) {
                 white(n, "reflectance");
                 set(n, "roughness", 40.0);
             },
             true},
            {"rough dielectric", "dielectric", [](Node& n) { set(n, "roughness", 40.0); }, false},
            {"Lambert-like Oren-Nayar", "orenNayar", [](Node& n) { white(n, "reflectance"); }, true},
            {"rough Oren-Nayar", "orenNayar",
             [](Node& n) {
                 white(n, "reflectance");
                 set(n, "gd", 60.0);
             },
             false},
            {"subsurface", "subsurface", [](Node&) {}, false},
        };
    }

    int counter = 0;
};

TEST_F(Substrate, SamplesMatchTheirEvaluation)
{
    for (Family const& f : families()) {
        auto const m = build(f);
        for (float3 wo : {float3{0.f, 0.6f, 0.8f}, float3{0.95393920f, 0.f, 0.3f}}) {
            SCOPED_TRACE(std::string(f.name) + " wo.z " + std::to_string(wo.z));
            Hit hit;
            ASSERT_TRUE(hit.on(*m, wo));
            SeededRandom rng(7);
            int compared = 0, mismatches = 0;
            for (int i = 0; i < 2000; ++i) {
                MaterialSample s{};
                m->onSample(s, rng, hit.ctx);
                if (s.pdf < 1e-6f || std::fabs(s.wi.z) < 1e-4f)
                    continue;
                EXPECT_EQ(s.context, &hit.ctx);
                MaterialEvaluate e{};
                m->onEvaluate(e, hit.ctx, s.wi, up);
                ++compared;
                if (e.count != 1 || !nearRelative(e.contributions[0].pdf, s.pdf, 1e-3) ||
                    !nearRelative(laneMean(e.contributions[0].value), laneMean(s.weight), 1e-3) ||
                    e.contributions[0].context != &hit.ctx)
                    ++mismatches;
            }
            EXPECT_GT(compared, 1000);
            EXPECT_EQ(mismatches, 0) << "float";

            compared = mismatches = 0;
            for (int i = 0; i < 2000; ++i) {
                MaterialSamplesBPT set{};
                set.randomManager = &rng;
                set.random = rng.uniformDouble2();
                m->onSample(set, hit.ctx);
                if (set.count == 0)
                    continue;
                MaterialSampleBPT const& s = set.samples[0];
                if (std::fabs(s.wi.z) < 1e-4)
                    continue;
                EXPECT_EQ(s.context, &hit.ctx);
                MaterialEvaluateBPT e{};
                m->onEvaluate(e, s.wi, double3{0, 0, 1}, hit.ctx);
                ++compared;
                // The subsurface lobe's sample carries no reverse density
                // (its reverse walk is not sampled), its evaluation does.
                bool const reverseKnown = m->activeFamily() != MaterialSubstrate::Family::subsurface;
                if (e.count != 1 || !nearRelative(e.contributions[0].pdf, s.pdf, 1e-4) ||
                    (reverseKnown && !nearRelative(e.contributions[0].pdfReverse, s.pdfReverse, 1e-4)) ||
                    !nearRelative(laneMean(e.contributions[0].value), laneMean(s.weight), 1e-3))
                    ++mismatches;
            }
            EXPECT_GT(compared, 1000);
            EXPECT_EQ(mismatches, 0) << "double";
        }
    }
}

TEST_F(Substrate, SampledDirectionsFollowTheEvaluatedDensity)
{
    std::vector<Family> const all = families();
    int const cases = 2 * int(all.size());
    for (Family const& f : all) {
        auto const m = build(f);
        Hit hit;
        float3 const wo{0.f, 0.6f, 0.8f};
        ASSERT_TRUE(hit.on(*m, wo));
        SeededRandom rng(9);
        auto pdf = [&](double3 const& w) {
            MaterialEvaluate e{};
            m->onEvaluate(e, hit.ctx, engine_test::toF(w), up);
            return e.count == 1 ? double(e.contributions[0].pdf) : 0.0;
        };
        auto floatSample = [&](double3& w) {
            MaterialSample s{};
            m->onSample(s, rng, hit.ctx);
            w = engine_test::toD(s.wi);
            return s.pdf >= 1e-6f;
        };
        auto doubleSample = [&](double3& w) {
            MaterialSamplesBPT set{};
            set.randomManager = &rng;
            set.random = rng.uniformDouble2();
            m->onSample(set, hit.ctx);
            w = set.samples[0].wi;
            return set.count == 1;
        };
        harness::ChiSquareResult const a = harness::chiSquareSphere(floatSample, pdf, 100000);
        harness::ChiSquareResult const b = harness::chiSquareSphere(doubleSample, pdf, 100000);
        EXPECT_GE(a.pValue, harness::chiSquareThreshold(cases)) << f.name << " float chi2 " << a.chi2 << " " << a.worst;
        EXPECT_GE(b.pValue, harness::chiSquareThreshold(cases)) << f.name << " double chi2 " << b.chi2 << " " << b.worst;
    }
}

TEST_F(Substrate, WhiteFurnace)
{
    for (Family const& f : families()) {
        auto const m = build(f);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, float3{0.f, 0.6f, 0.8f}));
        SeededRandom rng(3);
        constexpr int n = 200000;
        double const single = harness::furnaceMean(
            [&] {
                MaterialSample s{};
                m->onSample(s, rng, hit.ctx);
                return s.pdf >= 1e-6f ? laneMean(s.weight) : 0.0;
            },
            n);
        double const dual = harness::furnaceMean(
            [&] {
                MaterialSamplesBPT set{};
                set.randomManager = &rng;
                set.random = rng.uniformDouble2();
                m->onSample(set, hit.ctx);
                return set.count == 1 ? laneMean(set.samples[0].weight) : 0.0;
            },
            n);
        EXPECT_LE(single, 1.005) << f.name;
        EXPECT_LE(dual, 1.005) << f.name;
        bool const microfacet = m->activeFamily() == MaterialSubstrate::Family::microfacet;
        if (f.conserves && (!microfacet || compensated())) {
            EXPECT_NEAR(single, 1.0, 0.005) << f.name;
            EXPECT_NEAR(dual, 1.0, 0.005) << f.name;
        }
    }
}

TEST_F(Substrate, SidesDensitiesAlbedoAndSkip)
{
    std::vector<Family> const all = families();
    Family const& conductor = all[0];
    Family const& dielectric = all[1];
    Family const& diffuse = all[3];
    Family const& subsurface = all[4];
    float3 const wo{0.f, 0.6f, 0.8f};
    // Below: near the refraction of wo into the dielectric's 1.51.
    float3 const above{0.6f, 0.f, 0.8f}, below{0.f, -0.4f, -0.9165151f};

    // Sides, and what they let the single-precision evaluation add.
    struct Side {
        Family const* family;
        std::uint8_t sides;
        bool above, below;
    } const sides[] = {{&conductor, 1, true, false},
                       {&dielectric, 7, true, true},
                       {&subsurface, 2, false, true},
                       {&diffuse, 1, true, false}};
    for (Side const& c : sides) {
        SCOPED_TRACE(c.family->name);
        auto const m = build(*c.family);
        EXPECT_EQ(m->sides, c.sides);
        EXPECT_EQ(m->lobeCount, 1u);
        EXPECT_LE(m->contextSize, sizeof(MaterialContextBig));
        ASSERT_NE(m->activeLobe(), nullptr);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, wo));
        MaterialEvaluate a{}, b{};
        m->onEvaluate(a, hit.ctx, above, up);
        m->onEvaluate(b, hit.ctx, below, up);
        EXPECT_EQ(a.count, c.above ? 1u : 0u);
        EXPECT_EQ(b.count, c.below ? 1u : 0u);
        // Asked not to sample, it produces nothing (the diffuse lobe too).
        SeededRandom rng(1);
        MaterialSamplesBPT skip{};
        skip.randomManager = &rng;
        skip.random = double2{0.3, 0.6};
        skip.restricted = true;
        m->onSample(skip, hit.ctx);
        EXPECT_EQ(skip.count, 0u);
    }

    // The density threshold, on the subsurface lobe's |z|/π: the direction
    // whose density is the first kept one has exactly 1e-6, and 9.9e-7 is
    // dropped.
    {
        auto const m = build(subsurface);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, wo));
        auto evaluateAt = [&](float z, MaterialEvaluate& e) {
            e.count = 0;
            float const x = std::sqrt(1.f - z * z);
            m->onEvaluate(e, hit.ctx, float3{x, 0.f, z}, up);
        };
        MaterialEvaluate e{};
        float z = -1e-6f * 3.14159265f * 0.9999f;
        evaluateAt(z, e);
        ASSERT_EQ(e.count, 0u);
        float keptPdf = 0.f;
        for (int i = 0; i < 100000 && e.count == 0; ++i) {
            z = std::nextafter(z, -1.f);
            evaluateAt(z, e);
        }
        ASSERT_EQ(e.count, 1u);
        keptPdf = e.contributions[0].pdf;
        EXPECT_EQ(keptPdf, 1e-6f);
        evaluateAt(-9.9e-7f * 3.14159265f, e);
        EXPECT_EQ(e.count, 0u);
    }

    // Albedo: a smooth microfacet surface shows white, a rough one its
    // reflectance at normal incidence.
    {
        auto const m = build(dielectric);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, wo));
        auto& lobe = *static_cast<BsdfMSA::Context*>(MaterialSubstrate::lobeContextOf(hit.ctx));
        double const f0 = std::pow((1.51 - 1.0) / (1.51 + 1.0), 2.0);
        for (float r : {0.004f, 0.005f, 0.006f}) {
            lobe.hitRoughness = float2{r * 0.5f, r};
            SpecF albedo;
            ASSERT_TRUE(m->onAlbedo(albedo, hit.ctx));
            for (int l = 0; l < 8; ++l)
                EXPECT_NEAR(albedo.v[l], r > 0.005f ? f0 : 1.0, 1e-4) << r << " lane " << l;
        }
    }
    {
        auto const m = build(diffuse);
        Hit hit;
        ASSERT_TRUE(hit.on(*m, wo));
        SpecF albedo;
        ASSERT_TRUE(m->onAlbedo(albedo, hit.ctx));
        EXPECT_FLOAT_EQ(albedo.v[3], 1.f);
    }
}

TEST_F(Substrate, OtherNodeTypesAreRefused)
{
    Node const lambert = make("lambert", "plain");
    MaterialSubstrate m(lambert);
    EXPECT_FALSE(m.initialize());
    EXPECT_EQ(m.lobeCount, ~0u);
    EXPECT_EQ(m.activeLobe(), nullptr);
    SpecF albedo;
    auto big = makeContext();
    EXPECT_FALSE(m.onAlbedo(albedo, big->context));
}

} // namespace
