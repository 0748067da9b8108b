// The material-sampling stage's short route for a plain Lambert against its
// general route through the material's own operations: the same draws, the
// same sample and the same verdict, bit for bit, sample after sample.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/materials/material_lambert.h"

#include "tests/engine/material_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;
using tq::quelt::rireri::cpu::EstimationWarp;
using tq::quelt::rireri::cpu::Solver;
using engine_test::mixedLanes;

std::uint32_t bits(float v)
{
    return std::bit_cast<std::uint32_t>(v);
}

TEST(PlainLambertStage, SamplingRouteMatchesTheGeneralOne)
{
    struct Case {
        char const* what;
        Rgb colour;
        float opacity;
        float3 shadingNormal; // the geometric normal is +z
    };
    Case const cases[] = {
        {"shading frame on the surface", {0.8f, 0.5f, 0.2f}, 1.f, {0.f, 0.f, 1.f}},
        // Some directions around a tilted normal lie behind the surface:
        // lost on both routes, never mirrored.
        {"tilted shading frame", {0.8f, 0.5f, 0.2f}, 1.f, normalize(float3{0.7f, 0.f, 0.7f})},
        // The opacity's draw comes first; the density is scaled by it.
        {"partly opaque", {0.8f, 0.5f, 0.2f}, 0.6f, {0.f, 0.f, 1.f}},
        {"black", {0.f, 0.f, 0.f}, 1.f, {0.f, 0.f, 1.f}},
    };
    Solver solver(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
    SpecF const outer = specFilled(1.f);
    for (Case const& c : cases) {
        MaterialLambert m{tq::quelt_sdk::Node()};
        (void)m.initialize(c.colour);
        m.opacity = c.opacity;
        m.onPrepare();
        ASSERT_EQ(m.route, MaterialRoute::plainLambert) << c.what;

        auto big = std::make_unique<MaterialContextBig>();
        std::memset(static_cast<void*>(big.get()), 0, sizeof(MaterialContextBig));
        MaterialContext& mc = big->context;
        mc.frame = TangentFrame(c.shadingNormal);
        mc.spectral = &mixedLanes();
        auto plain = std::make_unique<EstimationWarp>();
        auto general = std::make_unique<EstimationWarp>();
        ASSERT_TRUE(m.onHit(mc, plain->sampler, c.shadingNormal, float3{0.f, 0.f, 1.f}, outer, nullptr, 0, false))
            << c.what;
        for (EstimationWarp* w : {plain.get(), general.get()}) {
            w->material = &m;
            w->hitPoint.normal = {0.f, 0.f, 1.f};
            tq::quelt::rireri::cpu::impl::startRay(w->rayHit, {0.f, 0.f, 1.f}, {0.f, 0.f, -1.f}, 1.f);
        }

        unsigned lost = 0;
        for (int i = 0; i < 256; ++i) {
            m.route = MaterialRoute::plainLambert;
            bool const p = solver.sampleMaterial(*plain, mc);
            m.route = MaterialRoute::general;
            bool const g = solver.sampleMaterial(*general, mc);
            ASSERT_EQ(p, g) << c.what << ", sample " << i;
            ASSERT_EQ(plain->sampler.rngState, general->sampler.rngState) << c.what << ", draws of sample " << i;
            MaterialSample const& a = general->sample;
            MaterialSample const& b = plain->sample;
            EXPECT_EQ(bits(b.pdf), bits(a.pdf)) << c.what << ", sample " << i;
            if (!g) {
                ++lost;
                continue;
            }
            EXPECT_EQ(bits(b.wi.x), bits(a.wi.x)) << c.what << ", sample " << i;
            EXPECT_EQ(bits(b.wi.y), bits(a.wi.y)) << c.what << ", sample " << i;
            EXPECT_EQ(bits(b.wi.z), bits(a.wi.z)) << c.what << ", sample " << i;
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(bits(b.weight.v[k]), bits(a.weight.v[k])) << c.what << ", sample " << i;
            EXPECT_EQ(bits(b.smoothness), bits(a.smoothness)) << c.what;
            EXPECT_EQ(b.crossedIor, a.crossedIor) << c.what;
            EXPECT_EQ(b.context, a.context) << c.what;
        }
        // The table reaches both verdicts where it means to.
        if (c.shadingNormal.x > 0.5f || c.colour.r == 0.f)
            EXPECT_GT(lost, 0u) << c.what;
        else
            EXPECT_EQ(lost, 0u) << c.what;
    }
}

} // namespace
