// Russian roulette of the material-sampling stage: when a path may be killed
// and with which survival probability.

#include "engine/rireri/cpu/rirericpu.h"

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
    // Survival is 1 up to the shallow case's depth of 3 even at weight 0.01. The boosted row
    // expects 0.98, twice the 0.49 floor, although its weight is only 0.3. An unknown smoothness
    // of -1 gives 1 at weight 0.2 but 0 at 5e-10, so a vanished weight takes precedence over it.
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
        // One entry holds the full value and the rest half of it, so a result based on the average
        // or the first entry would miss the expected number.
        SpecF weight = specFilled(c.largest * 0.5f);
        weight.v[5] = c.largest;
        EXPECT_NEAR(Solver::ComputeRoulette(weight, c.smoothness, c.boost, c.depth), c.survival, 1e-6f) << c.what;
    }
}

} // namespace
