// Stand-in for the CPU path tracer: its render thread notifies the start,
// counts iterations until its level or time limit, honours stop and abort and
// notifies the end. It traces no ray and delivers and writes no image; the
// path tracer's own solver replaces it.

#include "engine/solvers/interim_render_loop.h"
#include "engine/solvers/rireri_cpu_dummy.h"
#include "engine/util/logdev.h"

namespace tq::quelt::rireri::cpu {

RireriCpuDummy::RireriCpuDummy(bool interactiveMode, quelt_sdk::Node settingsNode, quelt_sdk::Node passNode)
    : SolverOld(std::move(passNode)), settings(std::move(settingsNode))
{
    interactive = interactiveMode;
}

RireriCpuDummy::~RireriCpuDummy()
{
    stopRequested = true;
    if (renderThread.joinable())
        renderThread.join();
}

void RireriCpuDummy::onUpdateDisplay(bool, bool)
{
    // No image is rendered yet, so there is nothing to show.
}

bool RireriCpuDummy::onWriteImage(quelt_sdk::Node, String, unsigned long long, String,
                                  Vector2d<float3, true> const*)
{
    // No image is rendered yet: nothing was written.
    return false;
}

void RireriCpuDummy::onStart()
{
    notifyStart();
    logDevInfo("RIRERI CPU START (%d threads)", static_cast<int>(numThreads));
    if (renderThread.joinable())
        renderThread.join();
    renderThread = std::thread([this] { impl::runCountingLoop(*this); });
}

} // namespace tq::quelt::rireri::cpu
