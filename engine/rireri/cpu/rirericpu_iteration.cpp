// The pacing of a render: states, the energy watch and the display rhythm.

#include "engine/rireri/cpu/rirericpu_iteration.h"

#include "core/text/tq_string.h"
#include "engine/util/logdev.h"

namespace tq::quelt::rireri::cpu {

// The energy fields still hold the previous render's values here; iterationEnded resets them when
// navigation gives way to start-up, before the energy is watched.
void IterationControl::start(bool adaptiveSampling, unsigned int startIterationNumber)
{
    state = NAVIGATION;
    iterations = 0;
    startIteration = startIterationNumber;
    adaptive = adaptiveSampling;
    productionIterations = 0;
    timer.start();
    displayTime = 0.0f;
}

// `iterations` counts within the current state and restarts at zero on a change of state, while
// productionIterations runs on through all production states. The time is added up in every state,
// so the first check in the adaptive state may show an image at once.
void IterationControl::iterationEnded()
{
    ++iterations;
    displayTime += timer.elapsed();
    timer.start();
    switch (state) {
    case NAVIGATION:
        if (iterations == kNavigationIterations) {
            state = PRODUCTION_STARTUP;
            iterations = 0;
            uniformSamples = 0;
            productionIterations = 0;
            adaptiveBase = 1;
            adaptiveMultiplier = 1;
            energy = 0.0f;
            energyChange = 3.4028235e38f;
            smallChanges = 0;
            energyReceived = false;
        }
        break;
    case PRODUCTION_STARTUP:
        ++productionIterations;
        ++uniformSamples;
        if (iterations == kStartupIterations) {
            logDevInfoTs("START PRODUCTION_ENERGY_CONVERGING %d", static_cast<int>(productionIterations));
            state = PRODUCTION_ENERGY_CONVERGING;
            iterations = 0;
        }
        break;
    case PRODUCTION_ENERGY_CONVERGING:
    case PRODUCTION_UNIFORM:
        // Start-up adds one per iteration, leaving 8 at its end; from there the count goes 16, 24,
        // 32.
        uniformSamples += 8;
        ++productionIterations;
        break;
    case PRODUCTION_ADAPTATIVE:
        uniformSamples = 0;
        ++productionIterations;
        break;
    default:
        break;
    }
}

bool IterationControl::requestToDisplay()
{
    if (state != PRODUCTION_ADAPTATIVE)
        return true;
    // Time beyond the second is dropped, not carried over: after 1.7 the count restarts at zero.
    if (displayTime > 1.0f) {
        displayTime = 0.0f;
        return true;
    }
    return false;
}

void IterationControl::updateEnergy(float e)
{
    // The first update after a reset only records the energy. Later updates
    // of a black image (an energy that stays below 1e-24) are small changes,
    // or such a render would sample to its cap without ever adapting.
    if (!energyReceived) {
        logDevInfoTs("%s", (String("First Energy: ") + String(e)).buf());
        energy = e;
        energyChange = 100.0f;
        smallChanges = 0;
        energyReceived = true;
        return;
    }
    float change = 0.0f;
    // The change is relative to the previous energy, not the first: 2.0 to 2.02 is about 1 per
    // cent. The threshold also keeps a black image from being a divisor.
    if (energy >= 1e-24f)
        change = (100.0f * e) / energy - 100.0f;
    else if (e >= 1e-24f)
        change = 100.0f; // light after black: a large change
    String line("Energy: ");
    line += String(energy);
    line += String(" -> ");
    line += String(e);
    line += String(" | Percentage : ");
    line += String(energyChange);
    line += String(" -> ");
    line += String(change);
    line += String(" %");
    logDevInfoTs("%s", line.buf());
    energy = e;
    energyChange = change;
    // Written as a negation so that a NaN change fails the comparison and restarts the count
    // instead of passing for convergence.
    if (!(change < kSmallChange)) {
        smallChanges = 0;
        return;
    }
    // Since the first update only records, convergence takes at least five updates.
    if (++smallChanges < kSmallChangesToConverge)
        return;
    // This is the only way out of the energy phase; iterationEnded never leaves it by itself.
    state = adaptive ? PRODUCTION_ADAPTATIVE : PRODUCTION_UNIFORM;
    logDevInfoTs(adaptive ? "START PRODUCTION_ADAPTATIVE %d" : "START PRODUCTION_UNIFORM %d",
                 static_cast<int>(productionIterations));
    iterations = 0;
}

} // namespace tq::quelt::rireri::cpu
