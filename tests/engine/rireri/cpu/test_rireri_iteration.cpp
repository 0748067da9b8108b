// The pacing of a path tracer render on a clock the test moves: the states,
// the energy watch and the display rhythm of the adaptive state.

#include "engine/rireri/cpu/rirericpu_iteration.h"
#include "tests/engine/solver_test_support.h"

#include <gtest/gtest.h>

namespace {

using tq::quelt::rireri::cpu::IterationControl;

// A control that has left navigation and start-up: the energy phase.
IterationControl inEnergyPhase(bool adaptive)
{
    IterationControl c;
    c.start(adaptive, 0);
    // Five iterations take the control through navigation and eight more through start-up, so no
    // energy has been reported yet when the callers begin.
    for (int i = 0; i < 5 + 8; ++i)
        c.iterationEnded();
    return c;
}

TEST(RireriIteration, NavigationThenStartupThenEnergy)
{
    // The clock is never advanced here: the state changes below come from iteration counts alone.
    solver_test::FakeClock clock;
    IterationControl c;
    c.start(true, 0);
    for (int i = 0; i < 4; ++i)
        c.iterationEnded();
    EXPECT_EQ(c.state, IterationControl::NAVIGATION) << "the 4th iteration stays";
    c.iterationEnded();
    EXPECT_EQ(c.state, IterationControl::PRODUCTION_STARTUP);
    // The count starts again on leaving navigation, so the eight start-up iterations are counted
    // from 0.
    EXPECT_EQ(c.iterations, 0u);

    for (int i = 0; i < 7; ++i)
        c.iterationEnded();
    EXPECT_EQ(c.state, IterationControl::PRODUCTION_STARTUP);
    c.iterationEnded();
    EXPECT_EQ(c.state, IterationControl::PRODUCTION_ENERGY_CONVERGING);
    // The five navigation iterations add nothing to either production count.
    EXPECT_EQ(c.uniformSamples, 8u);
    EXPECT_EQ(c.productionIterations, 8u);
    c.iterationEnded();
    // One iteration of the energy phase adds 8 samples, where the whole start-up took eight
    // iterations to gather as many.
    EXPECT_EQ(c.uniformSamples, 16u);
}

TEST(RireriIteration, EnergySettlesIntoTheNextState)
{
    struct Case {
        char const* what;
        std::vector<float> energies;
        bool adaptive;
        std::uint32_t state;
    };
    // The first energy is only a reference; four small changes in a row must follow, so five
    // values can settle and four cannot. The change is signed: 100 to 50 counts as small, and the
    // three repeats of 50 complete the four. In 0, 0, 0, 5, 5 the rise from 0 does not count, or
    // its four steps would settle too.
    for (Case const& c : {
             Case{"small changes, adaptive", {100.f, 100.3f, 100.4f, 100.2f, 100.6f}, true,
                  IterationControl::PRODUCTION_ADAPTATIVE},
             Case{"small changes, uniform", {100.f, 100.3f, 100.4f, 100.2f, 100.6f}, false,
                  IterationControl::PRODUCTION_UNIFORM},
             Case{"three are not enough", {100.f, 100.3f, 100.4f, 100.2f}, true,
                  IterationControl::PRODUCTION_ENERGY_CONVERGING},
             Case{"a fall of half is small", {100.f, 50.f, 50.f, 50.f, 50.f}, true,
                  IterationControl::PRODUCTION_ADAPTATIVE},
             Case{"a black render still adapts", {0.f, 0.f, 0.f, 0.f, 0.f}, true,
                  IterationControl::PRODUCTION_ADAPTATIVE},
             Case{"light after black is a change", {0.f, 0.f, 0.f, 5.f, 5.f}, true,
                  IterationControl::PRODUCTION_ENERGY_CONVERGING},
         }) {
        IterationControl ctl = inEnergyPhase(c.adaptive);
        for (float e : c.energies)
            ctl.updateEnergy(e);
        EXPECT_EQ(ctl.state, c.state) << c.what;
    }

    // The exact boundary: a change of exactly 0.5 per cent is not small.
    IterationControl ctl = inEnergyPhase(true);
    ctl.updateEnergy(100.f);
    ctl.updateEnergy(100.1f);
    EXPECT_EQ(ctl.smallChanges, 1u);
    // Replacing the reference gives a change of (201 - 200) / 200, which is 0.5 per cent, and the
    // small change counted before it is lost.
    ctl.energy = 200.f;
    ctl.updateEnergy(201.f);
    EXPECT_FLOAT_EQ(ctl.energyChange, 0.5f);
    EXPECT_EQ(ctl.smallChanges, 0u);
}

TEST(RireriIteration, AdaptiveDisplaysAboutOnceASecond)
{
    solver_test::FakeClock clock;
    IterationControl c;
    c.start(true, 0);
    for (int i = 0; i < 5 + 8; ++i) {
        c.iterationEnded();
        EXPECT_TRUE(c.requestToDisplay()) << "every iteration before the adaptive state";
    }
    // Set directly, so that no energies have to be fed in to get here.
    c.state = IterationControl::PRODUCTION_ADAPTATIVE;
    clock.advance(1.5);
    c.iterationEnded();
    EXPECT_TRUE(c.requestToDisplay()) << "time accumulated since the start";

    std::vector<bool> shown;
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.4);
        c.iterationEnded();
        shown.push_back(c.requestToDisplay());
    }
    // The waits add up to 0.4, 0.8 and 1.2 seconds. The half second beyond the first display is
    // not carried over, or the second iteration would already show.
    EXPECT_EQ(shown, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(c.displayTime, 0.0f);
    EXPECT_EQ(c.uniformSamples, 0u) << "held at 0 in the adaptive state";
}

} // namespace
