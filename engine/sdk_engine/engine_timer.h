#pragma once

// A thread that calls one function at a fixed interval until it is stopped.
//
// A timer made with `waitsForSignal` sleeps between runs until signal() is
// called (or it is stopped), then runs its body once and keeps the interval
// as a minimum gap before the next run. The engine's action and display
// timers work that way: their bodies only ever act after an event that
// signals them, so an idle engine costs no wake-ups.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tq::quelt_sdk::impl {

class Timer {
public:
    Timer(std::function<void()> body, std::int64_t intervalMicroseconds, bool waitsForSignal);
    Timer(Timer const&) = delete;
    Timer& operator=(Timer const&) = delete;
    // Stops the timer, then destroys the thread.
    ~Timer();

    // Wakes a waiting timer for one more run of its body; remembered when the
    // body is running, so no signal is lost.
    void signal();
    // Adds one stop request; only the first request joins the thread.
    void stop();
    bool stopRequested() const { return stopRequests.load() > 0; }

    // For callers that must know what the timer has done, not guess it from
    // time: true once every signal given before the call has been served (no
    // run pending, none under way); false when `limit` passed first or the
    // timer stopped with a signal unserved.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // True once a run of the body that began after the call has ended, so
    // whatever the body looks at was looked at after the caller's last
    // change; false when `limit` passed first or the timer stopped.
    bool waitForFreshRun(std::chrono::milliseconds limit);

private:
    void run();

    std::function<void()> body;
    std::int64_t interval;
    bool waitsForSignal;
    std::atomic<std::int32_t> stopRequests{0};
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool signalled = false;
    // Guarded by wakeMutex: whether the body runs, and how many runs began
    // and ended; `ran` is notified at the end of every run and at the stop.
    bool inBody = false;
    std::uint64_t runsBegun = 0;
    std::uint64_t runsEnded = 0;
    bool finished = false;
    std::condition_variable ran;
    std::thread thread;
};

} // namespace tq::quelt_sdk::impl
