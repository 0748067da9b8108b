#pragma once

// The Atlas integrator's worker pool: the old-style image pool over its
// worker records, whose idle workers take over parts of busy workers' jobs,
// with the solver that does the per-worker work and the watch of the Esc key
// while the render thread waits for a run.

#include "engine/atlas/tiki_thread.h"
#include "engine/threads/thread_pool_old.h"
#include "engine/util/timer.h"

#include <cstdint>

namespace tq::quelt {

class Tiki;

class TikiThreadPool : public ThreadPoolImageOld<TikiThread> {
public:
    // A render is aborted once Esc has been seen held at this many manager
    // wake-ups in a row spanning more than kEscHoldSeconds.
    static constexpr std::uint32_t kEscWakeUps = 11;
    static constexpr float kEscHoldSeconds = 1.5f;

    // The workers go before this part does: none can still call it.
    ~TikiThreadPool();

    // Slot 1: the solver's per-worker work, on the worker's thread, with
    // flush-to-zero and denormals-are-zero set.
    void onStartThread(TikiThread& worker) override;
    // Slot 5: the Esc watch.
    void onManagerWakeUp() override;

    Tiki* owner = nullptr; // not owned
    Timer escTimer;
    std::uint32_t escCount = 0;
    // Test hook: where the watch asks whether Esc is held.
    bool (*escPressed)() = &System::IsEscPressed;
};

extern template class ThreadPoolOld<TikiThread>;
extern template class ThreadPoolImageOld<TikiThread>;

} // namespace tq::quelt
