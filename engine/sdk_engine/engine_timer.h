#pragma once

// A thread that calls one function at a fixed interval until it is stopped.
//
// A timer made with `waitsForSignal` sleeps between runs until signal() is
// called (or it is stopped), then runs its body once and keeps the interval
// as a minimum gap before the next run. The engine's action and display
// timers work that way: their bodies only ever act after an event that
// signals them, so an idle engine costs no wake-ups.

#include <atomic>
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

private:
    void run();

    std::function<void()> body;
    std::int64_t interval;
    bool waitsForSignal;
    std::atomic<std::int32_t> stopRequests{0};
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool signalled = false;
    std::thread thread;
};

} // namespace tq::quelt_sdk::impl
