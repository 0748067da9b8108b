// Stand-in for direct lighting.
//
// Not done yet: direct lighting finds no emitter sample at any vertex (the
// slot goes straight on to material sampling), and no shadow ray is traced.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

namespace tq::quelt::rireri::cpu {

bool Solver::prepareDirectLightWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueuePrepareDL, flush);
    for (unsigned i = 0; i < n; ++i)
        warp.push(QueueSampleMaterial, warp.batchEntry(QueuePrepareDL, i));
    warp.retire(QueuePrepareDL, n);
    return n > 0;
}
bool Solver::traceRaysDirectLightingWarp(Thread&, bool) { return false; }
bool Solver::computeDirectLightWarp(Thread&, bool) { return false; }

} // namespace tq::quelt::rireri::cpu
