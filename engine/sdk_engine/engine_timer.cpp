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
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            if (waitsForSignal) {
                wake.wait(lock, [this] { return signalled || stopRequests.load() > 0; });
                if (stopRequests.load() > 0)
                    break;
            }
            // Taken in the same hold as the signal, so no waiter sees the
            // timer idle between the two.
            signalled = false;
            inBody = true;
            ++runsBegun;
        }
        body();
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            inBody = false;
            ++runsEnded;
        }
        ran.notify_all();
        if (interval <= 0)
            continue;
        // Sleep the interval, but wake at once for a stop.
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, gap, [this] { return stopRequests.load() > 0; });
    }
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        finished = true;
    }
    ran.notify_all();
}

bool Timer::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    ran.wait_for(lock, limit, [this] { return finished || (!signalled && !inBody); });
    return !signalled && !inBody;
}

bool Timer::waitForFreshRun(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    // A run under way now began before the call: the one after it counts.
    std::uint64_t const target = runsBegun + 1;
    ran.wait_for(lock, limit, [&] { return finished || runsEnded >= target; });
    return runsEnded >= target;
}

} // namespace tq::quelt_sdk::impl
