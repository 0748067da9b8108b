// Stand-in for the shading stages.
//
// Not done yet: surfaces are not shaded. A path ends at its first real
// surface hit, keeping what it gathered before (nothing: no emitter, no
// direct light, no scattering); direct light, shadow rays and material
// sampling take no slot.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

namespace tq::quelt::rireri::cpu {

bool Solver::hitMaterialsWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueHitMaterials, flush);
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueHitMaterials, i);
        addSampleResult(warp.slots[index]);
        warp.push(QueueFree, index);
    }
    warp.retire(QueueHitMaterials, n);
    return n > 0;
}
bool Solver::prepareDirectLightWarp(Thread&, bool) { return false; }
bool Solver::traceRaysDirectLightingWarp(Thread&, bool) { return false; }
bool Solver::computeDirectLightWarp(Thread&, bool) { return false; }
bool Solver::sampleMaterialWarp(Thread&, bool) { return false; }

} // namespace tq::quelt::rireri::cpu
