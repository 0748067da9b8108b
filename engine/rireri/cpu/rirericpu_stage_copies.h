#pragma once

// The stages that the wider builds of the stage loop call as functions of
// their own (rirericpu_threads.cpp says which and why): each with everything
// it calls flattened into it, built for its instruction set at -O3.

#include "engine/rireri/cpu/rirericpu_isa.h"

namespace tq::quelt::rireri::cpu {

class Solver;
class Thread;

#if defined(QUELT_PATH_WIDE_COPIES)
template <bool (Solver::*Stage)(Thread&, bool)>
[[gnu::target("arch=x86-64-v3")]] bool runStageV3(Solver& solver, Thread& thread, bool flush);
template <bool (Solver::*Stage)(Thread&, bool)>
[[gnu::target("arch=x86-64-v4")]] bool runStageV4(Solver& solver, Thread& thread, bool flush);
#endif

} // namespace tq::quelt::rireri::cpu
