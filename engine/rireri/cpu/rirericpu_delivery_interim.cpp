// Stand-in for image delivery and pass writing of the path tracer: a display
// request shows nothing and a write request writes no file (and says so).

#include "engine/solvers/rireri_cpu_dummy.h"

namespace tq::quelt::rireri::cpu {

void RireriCpuDummy::onUpdateDisplay(bool, bool)
{
}

bool RireriCpuDummy::onWriteImage(quelt_sdk::Node, String, unsigned long long, String, Vector2d<float3, true> const*)
{
    return false;
}

} // namespace tq::quelt::rireri::cpu
