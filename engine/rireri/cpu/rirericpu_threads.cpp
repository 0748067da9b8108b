// The path threads: their batches of slots, the split of their primary range
// and the stage loop they run.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/rireri/cpu/rirericpu_stage_loop.h"
#include "engine/rireri/cpu/rirericpu_warps.h"
#include "engine/scene/scene.h"
#include "engine/threads/types_old.h"

namespace tq::quelt::rireri::cpu {

Thread::~Thread()
{
    // The stage loop reads the warp until the system thread ends.
    joinInternal();
    free();
}

bool Thread::create()
{
    free();
    warp = ControlWarp::create();
    return warp != nullptr;
}

void Thread::free()
{
    if (warp != nullptr) {
        warp->restoreSamplers();
        ControlWarp::destroy(warp);
        warp = nullptr;
    }
}

bool Thread::onShareJob(quelt::Thread& other, unsigned int minimum)
{
    auto* to = dynamic_cast<Thread*>(&other);
    if (to == nullptr || to == this)
        return false;
    std::uint32_t const begin = primary.rangeBegin;
    std::uint32_t const end = primary.rangeEnd;
    std::uint32_t const remaining = end > begin ? end - begin : 0;
    if (remaining < 2 || remaining < minimum)
        return false;
    std::uint32_t const mid = static_cast<std::uint32_t>((std::uint64_t(begin) + end + 1) / 2);
    to->primary.rangeBegin = mid;
    to->primary.rangeEnd = end;
    primary.rangeEnd = mid;
    return true;
}

Timers& Thread::TlsTimers()
{
    thread_local Timers timers;
    return timers;
}

void Solver::resetSlots(Thread& thread)
{
    if (thread.warp != nullptr)
        thread.warp->seedSlots(&halton, scene != nullptr ? &scene->passThroughMaterial : nullptr);
}

namespace {

// The solver's stages as the stage loop sees them.
struct SolverStages {
    Solver& solver;
    Thread& thread;

    bool abortPending() const
    {
        IterationControl const& control = solver.iteration;
        return solver.owner != nullptr && solver.owner->abortRequested.load(std::memory_order_relaxed) &&
               (control.state != IterationControl::NAVIGATION || control.iterations != control.startIteration);
    }
    bool firstPhase() const { return solver.iteration.state == IterationControl::NAVIGATION; }
    void resetSlots() { solver.resetSlots(thread); }
    void emptyFreeQueue()
    {
        if (ControlWarp* w = thread.warp) {
            w->heads[QueueFree] = 0;
            w->counts[QueueFree] = 0;
            w->freshSlots = 0;
        }
    }
    bool preparePrimaries() { return solver.preparePrimariesWarp(thread); }
    bool sleep() { return thread.sleep(); }
    bool trace(bool f) { return solver.traceRaysWarp(thread, f); }
    bool miss(bool f) { return solver.missWarp(thread, f); }
    bool hit(bool f) { return solver.hitWarp(thread, f); }
    bool bevel(bool f) { return solver.bevelWarp(thread, f); }
    bool hitMaterials(bool f) { return solver.hitMaterialsWarp(thread, f); }
    bool prepareDL(bool f) { return solver.prepareDirectLightWarp(thread, f); }
    bool traceDL(bool f) { return solver.traceRaysDirectLightingWarp(thread, f); }
    bool computeDL(bool f) { return solver.computeDirectLightWarp(thread, f); }
    bool sampleMaterial(bool f) { return solver.sampleMaterialWarp(thread, f); }
};

} // namespace

bool Solver::startThread(Thread& thread)
{
    ThreadOld::enableExceptions();
    ThreadOld::SetMxcsrState(true);
    thread.timers = &Thread::TlsTimers();
    ThreadOld::SetPriorityLow();
    SolverStages stages{*this, thread};
    return RunStageLoop(stages);
}

void Solver::runPathThreads()
{
    threads.run([this](Thread& t) { startThread(t); });
}

} // namespace tq::quelt::rireri::cpu
