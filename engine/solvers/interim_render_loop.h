#pragma once

// The render loop the two solver stand-ins share until the path tracer and
// the Atlas integrator render for real: it counts one sample per pixel per
// iteration and ends at the target level, at the time limit, or on a stop or
// abort. It produces no image.

#include "engine/solvers/solver_old.h"

#include <chrono>
#include <thread>

namespace tq::quelt::impl {

inline void runCountingLoop(SolverOld& solver)
{
    for (;;) {
        if (solver.stopRequested || solver.abortRequested)
            break;
        if (solver.stopAtRequestedLevel() && solver.parameters.renderLevelSamples != kNoSampleLimit &&
            solver.iterations >= solver.parameters.renderLevelSamples)
            break;
        if (solver.stopAtRequestedTime() && solver.totalTimer.elapsed() >= solver.parameters.renderSeconds)
            break;
        ++solver.iterations;
        ++solver.samples;
        // Keeps an idle stand-in from taking a whole core.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    solver.notifyEnd();
}

} // namespace tq::quelt::impl
