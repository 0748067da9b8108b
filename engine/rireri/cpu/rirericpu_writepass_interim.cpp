// Stand-in for rendering an extra pass into the film: the pass records keep
// no per-pixel values yet, so no node is an extra pass that can be rendered
// here. Every call returns false and leaves the film alone, which the loop
// and the write request treat as "nothing delivered, nothing written".

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

bool Solver::writePass(quelt_sdk::Node, String, Qsi&)
{
    return false;
}

} // namespace tq::quelt::rireri::cpu
