// Stand-in for the bevel stage: it takes no slot, so no bevel normal is
// computed (no slot is ever queued for it while the stages are stand-ins).

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

bool Solver::bevelWarp(Thread&, bool) { return false; }

} // namespace tq::quelt::rireri::cpu
