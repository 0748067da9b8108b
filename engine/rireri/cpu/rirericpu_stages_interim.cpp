// Stand-in for the path stages: primary generation hands out no pixel and
// every stage takes no slot, so a path thread's share of an iteration is used
// up at once. No ray is traced and no sample reaches the images.

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

bool Solver::preparePrimariesWarp(Thread&) { return true; }
bool Solver::traceRaysWarp(Thread&, bool) { return false; }
bool Solver::missWarp(Thread&, bool) { return false; }
bool Solver::hitWarp(Thread&, bool) { return false; }
bool Solver::hitMaterialsWarp(Thread&, bool) { return false; }
bool Solver::prepareDirectLightWarp(Thread&, bool) { return false; }
bool Solver::traceRaysDirectLightingWarp(Thread&, bool) { return false; }
bool Solver::computeDirectLightWarp(Thread&, bool) { return false; }
bool Solver::sampleMaterialWarp(Thread&, bool) { return false; }

} // namespace tq::quelt::rireri::cpu
