#pragma once

// A stopwatch on the monotonic clock. Ticks are nanoseconds; a tick of 0
// means "never" (never started, or not stopped), which the clock itself
// never reports once the process runs.

#include <cstdint>

namespace tq::quelt {

class Timer {
public:
    // One reading of the clock.
    struct Tick {
        std::uint64_t tick = 0;
        void capture();
    };

    // Both ticks 0; started at once when startNow is set.
    explicit Timer(bool startNow = false);

    void reset();
    // Restarts from now, whatever the timer did before.
    void start();
    // Stops a running timer; nothing otherwise.
    void stop();
    // Continues a stopped timer so that the stopped time does not count; a
    // never-started timer starts now, a running one is left alone.
    void resume();
    // Seconds measured so far (to now while running), at least 1e-9; 0 for a
    // timer that was never started.
    float elapsed() const;

    std::uint64_t startTick = 0;
    std::uint64_t stopTick = 0;
};

namespace impl {

// The clock of every Timer and Tick, in nanoseconds.
std::uint64_t timerNow();

// Test hook: Timer and Tick read their ticks from `source` instead of the
// steady clock until it is reset to null. Not for production code.
using TickSource = std::uint64_t (*)();
void setTimerTickSource(TickSource source);

} // namespace impl

} // namespace tq::quelt
