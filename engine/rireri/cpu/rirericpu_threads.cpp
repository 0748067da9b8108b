// The path threads: their batches of slots, the split of their primary range
// and the stage loop they run.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/rireri/cpu/rirericpu_isa.h"
#include "engine/rireri/cpu/rirericpu_stage_copies.h"
#include "engine/rireri/cpu/rirericpu_stage_loop.h"
#include "engine/rireri/cpu/rirericpu_warps.h"
#include "engine/base/scene_view.h"
#include "engine/threads/types_old.h"

#include <atomic>
#include <cstdint>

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

// The stage loop for the wider instruction sets. Each copy has every stage
// the optimiser can reach inlined into it (with link-time optimisation, the
// stages of the other files too), so the whole per-vertex path runs in the
// copy's instructions. What it cannot inline (a virtual call, a function of
// another library) it calls in its one baseline build, which every caller
// shares: no instruction beyond the baseline reaches code that an older
// processor runs. The baseline loop stays as the optimiser's heuristics
// inline it.
//
// Material sampling and both direct-light stages run in copies of their own
// (rirericpu_stage_copies.cpp): the register allocator then works on one of
// them at a time, where in the loop their values stayed live across every
// stage and were spilled at every vertex, and they are built at -O3. A stage
// runs once a batch, so its call costs a sixteenth of one a vertex. The
// other stages stay in the loop: moved out of it, or left in a loop that
// holds fewer stages, they had the optimiser fuse other products of a
// random walk's steps (its phase frames, its sums) and so move the last
// bits of such images. Which products a stage fuses follows what surrounds
// it.
#if defined(QUELT_PATH_WIDE_COPIES)
#define QUELT_WIDE_STAGES(Name, run)                                                                      \
    struct Name : SolverStages {                                                                          \
        bool prepareDL(bool f) { return run<&Solver::prepareDirectLightWarp>(solver, thread, f); }       \
        bool computeDL(bool f) { return run<&Solver::computeDirectLightWarp>(solver, thread, f); }       \
        bool sampleMaterial(bool f) { return run<&Solver::sampleMaterialWarp>(solver, thread, f); }      \
    };
QUELT_WIDE_STAGES(SolverStagesV3, runStageV3)
QUELT_WIDE_STAGES(SolverStagesV4, runStageV4)
#undef QUELT_WIDE_STAGES

[[gnu::target("arch=x86-64-v3"), gnu::flatten]] bool runStagesV3(SolverStages& stages)
{
    SolverStagesV3 wide{stages};
    return RunStageLoop(wide);
}
[[gnu::target("arch=x86-64-v4"), gnu::flatten]] bool runStagesV4(SolverStages& stages)
{
    SolverStagesV4 wide{stages};
    return RunStageLoop(wide);
}
#endif

} // namespace

bool Solver::startThread(Thread& thread)
{
    ThreadOld::enableExceptions();
    ThreadOld::SetMxcsrState(true);
    thread.timers = &Thread::TlsTimers();
    ThreadOld::SetPriorityLow();
    SolverStages stages{*this, thread};
#if defined(QUELT_PATH_WIDE_COPIES)
    switch (SelectedPathIsa()) {
    case PathIsa::x86_64_v4:
        return runStagesV4(stages);
    case PathIsa::x86_64_v3:
        return runStagesV3(stages);
    case PathIsa::baseline:
        break;
    }
#endif
    return RunStageLoop(stages);
}

void Solver::runPathThreads()
{
    threads.run([this](Thread& t) { startThread(t); });
}

namespace {

// A thread's job lock guards its primary range. Others only try it: a thread
// that holds its own lock while it looks for work must never wait on one.
bool tryLockJob(Thread& owner, std::uint32_t by)
{
    std::uint32_t expected = quelt::Thread::kNoJob;
    return std::atomic_ref<std::uint32_t>(owner.jobMarker)
        .compare_exchange_strong(expected, by, std::memory_order_acquire);
}

void unlockJob(Thread& owner)
{
    std::atomic_ref<std::uint32_t>(owner.jobMarker).store(quelt::Thread::kNoJob, std::memory_order_release);
}

std::uint32_t rangeLeft(PrimaryWarpState const& s)
{
    return s.rangeEnd > s.rangeBegin ? s.rangeEnd - s.rangeBegin : 0u;
}

} // namespace

bool Solver::shareJobOfBusiestThread(Thread& idle)
{
    // The shared counter hands out a band per busy thread, and bands differ
    // in cost: without sharing, an iteration ends with the thread of the
    // costliest band working alone. The indices given away are not handed
    // out yet, so every pick still goes to one thread with the sample
    // numbers it would have had. A victim that generates primaries right now
    // is skipped and looked at again; the looking ends when nobody has
    // enough left.
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Thread* busiest = nullptr;
        std::uint32_t most = 0;
        bool skipped = false;
        for (Thread& t : threads.threads) {
            if (&t == &idle)
                continue;
            if (!tryLockJob(t, idle.index)) {
                skipped = true;
                continue;
            }
            std::uint32_t const left = rangeLeft(t.primary);
            unlockJob(t);
            if (left > most) {
                most = left;
                busiest = &t;
            }
        }
        if (busiest == nullptr || most < kMinimumJobShare) {
            if (!skipped)
                return false;
            continue;
        }
        if (!tryLockJob(*busiest, idle.index))
            continue;
        bool const shared = busiest->onShareJob(idle, kMinimumJobShare);
        unlockJob(*busiest);
        if (shared) {
            idle.primary.samplesLeft = 0;
            return true;
        }
    }
    return false;
}

} // namespace tq::quelt::rireri::cpu
