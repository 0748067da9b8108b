#include "engine/sdk_engine/engine_timer.h"

#include <chrono>
#include <limits>

namespace tq::quelt_sdk::impl {

Timer::Timer(std::function<void()> function, std::int64_t intervalMicroseconds, bool waits)
    : body(std::move(function)), interval(intervalMicroseconds), waitsForSignal(waits)
{
    thread = std::thread([this] { run(); });
}

Timer::~Timer()
{
    stop();
    if (thread.joinable())
        thread.join();
}

void Timer::signal()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        signalled = true;
    }
    wake.notify_one();
}

void Timer::stop()
{
    std::int32_t const before = stopRequests.fetch_add(1);
    if (before > 0)
        return;
    {
        // Taken so a timer about to wait cannot miss the request.
        std::lock_guard<std::mutex> lock(wakeMutex);
    }
    wake.notify_one();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void Timer::run()
{
    // The interval in nanoseconds, clamped to what a duration can hold.
    constexpr std::int64_t maxMicro = std::numeric_limits<std::int64_t>::max() / 1000;
    std::chrono::nanoseconds const gap(interval > maxMicro ? std::numeric_limits<std::int64_t>::max()
                                                           : interval * 1000);
    while (stopRequests.load() <= 0) {
        if (waitsForSignal) {
            std::unique_lock<std::mutex> lock(wakeMutex);
            wake.wait(lock, [this] { return signalled || stopRequests.load() > 0; });
            signalled = false;
            if (stopRequests.load() > 0)
                break;
        }
        body();
        if (interval <= 0)
            continue;
        // Sleep the interval, but wake at once for a stop.
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, gap, [this] { return stopRequests.load() > 0; });
    }
}

} // namespace tq::quelt_sdk::impl
