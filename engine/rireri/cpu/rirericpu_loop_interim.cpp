// Stand-in for the path tracer's render loops and navigation set-up: the loop
// wakes the path threads once per iteration and counts one sample per pixel
// per iteration until the level or time limit, a stop or an abort; it
// generates, delivers and writes no image and reports no progress. The
// navigation set-up schedules every pixel in the first navigation iteration.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/solvers/rireri_cpu_dummy.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tq::quelt::rireri::cpu {

void Solver::createNavigation()
{
    if (firstPhaseTable.data != nullptr)
        std::fill(firstPhaseTable.data, firstPhaseTable.data + firstPhaseTable.count, 0u);
}

void Solver::start()
{
    RireriCpuDummy& base = *owner;
    iteration.start(true, 0);
    for (;;) {
        if (base.stopRequested || base.abortRequested)
            break;
        if (base.stopAtRequestedLevel() && base.parameters.renderLevelSamples != kNoSampleLimit &&
            base.iterations >= base.parameters.renderLevelSamples)
            break;
        if (base.stopAtRequestedTime() && base.totalTimer.elapsed() >= base.parameters.renderSeconds)
            break;
        primaryCounter.store(0);
        runPathThreads();
        iteration.iterationEnded();
        ++base.iterations;
        ++base.samples;
        // Keeps an idle stand-in from taking a whole core.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace tq::quelt::rireri::cpu
