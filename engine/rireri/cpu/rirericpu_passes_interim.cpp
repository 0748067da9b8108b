// Stand-in for the path tracer's extra passes: `create` keeps no pass, so a
// render produces the beauty image only and no extra-pass image is rendered
// or written.

#include "engine/rireri/cpu/rirericpu_passes.h"

namespace tq::quelt::rireri::cpu {

bool Passes::create(quelt_sdk::Scene, uint2)
{
    nodes.free();
    return true;
}

} // namespace tq::quelt::rireri::cpu
