// Russian roulette of the material-sampling stage (when a path may be killed
// and with which survival probability), and the two MIS weights that share
// an emitter's light between direct lighting and material sampling.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

namespace {

using tq::quelt::SpecF;
using tq::quelt::specFilled;
using tq::quelt::rireri::cpu::Solver;

TEST(Roulette, SurvivalByDepthWeightAndSmoothness)
{
    struct Case {
        char const* what;
        float largest;
        float smoothness;
        float boost;
        unsigned char depth;
        float survival;
    };
    for (Case const& c : {
             Case{"shallow paths always survive", 0.01f, 0.5f, 1.f, 3, 1.f},
             Case{"floor of 0.49", 0.2f, 0.5f, 1.f, 5, 0.49f},
             Case{"smoothness not yet known", 0.2f, -1.f, 1.f, 5, 1.f},
             Case{"cap below depth 8", 0.98f, 0.5f, 1.f, 7, 0.98f},
             Case{"cap from depth 8", 0.98f, 0.5f, 1.f, 8, 0.95f},
             Case{"smooth lobes lean toward survival", 0.6f, 0.83f, 1.f, 5, 0.8f},
             Case{"no weight left", 5e-10f, -1.f, 1.f, 5, 0.f},
             Case{"boosted", 0.3f, 0.5f, 2.f, 5, 0.98f},
             Case{"full weight", 1.f, 0.f, 1.f, 20, 1.f},
             Case{"mirror-like, no cap", 0.2f, 0.95f, 1.f, 9, 1.f},
         }) {
        SpecF weight = specFilled(c.largest * 0.5f);
        weight.v[5] = c.largest;
        EXPECT_NEAR(Solver::ComputeRoulette(weight, c.smoothness, c.boost, c.depth), c.survival, 1e-6f) << c.what;
    }
}

// A diffuse vertex with density 0.3 toward an area light sampled with area
// density 0.1 and geometry factor 0.5: both strategies' weights for that one
// direction add up to 1.
TEST(Mis, DirectLightAndEmitterHitWeightsAddUpToOne)
{
    Solver solver(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
    tq::quelt::SampleEmitterDL light{};
    light.pdf = 0.1f;
    light.geometryTerm = 0.5f;
    light.flags = tq::quelt::SampleEmitterDL::flagAreaBased;
    float const direct = solver.misEmitterDL(light, 0.3f, 1.f);
    EXPECT_NEAR(direct, 0.01f / (0.0225f + 0.01f), 1e-6f);
    EXPECT_NEAR(direct, 0.3077f, 1e-4f);

    tq::quelt::PdfEmitterDL hit{};
    hit.point = {0.f, 0.f, 0.f};
    hit.pdf = 0.1f;
    hit.flags = tq::quelt::PdfEmitterDL::flagAreaPdf;
    // Distance √2, facing the ray: |cos| / d² = 0.5.
    float const scattered = solver.misHitEmitter(hit, 0.3f, {0.f, 0.f, 1.4142135f}, {0.f, 0.f, -1.f},
                                                 {0.f, 0.f, 1.f});
    EXPECT_NEAR(direct + scattered, 1.f, 1e-5f);

    // Solid-angle densities compare directly.
    hit.flags = 0;
    light.flags = 0;
    EXPECT_NEAR(solver.misEmitterDL(light, 0.3f, 1.f) + solver.misHitEmitter(hit, 0.3f, {}, {}, {}), 1.f, 1e-6f);
    // Nothing to weigh: direct lighting keeps it all.
    light.pdf = 0.f;
    hit.pdf = 0.f;
    EXPECT_EQ(solver.misEmitterDL(light, 0.f, 1.f), 1.f);
    EXPECT_EQ(solver.misHitEmitter(hit, 0.f, {}, {}, {}), 0.f);
}

} // namespace
