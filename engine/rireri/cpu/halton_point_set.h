#pragma once

// The path tracer's scrambled point set: the permuted digit tables of its
// one seed. Drawing them takes a generator through about a million draws
// (some 50 ms), the same for every render, so a process draws them once: on
// a thread of its own when an engine is made, and every render's set-up
// copies them.

#include "engine/rireri/cpu/halton_sampler.h"

namespace tq::quelt::rireri::cpu {

// Starts drawing the tables on a thread of their own and returns at once;
// does nothing when they are drawn or on their way.
void prefetchHaltonPointSet();

// `sampler` gets the tables init_random(Solver::kHaltonSeed) would draw:
// the process's copy, waited for while a prefetch draws it, drawn here when
// none did.
void copyHaltonPointSet(Halton_sampler64& sampler);

} // namespace tq::quelt::rireri::cpu
