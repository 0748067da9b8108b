#include "engine/util/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tq::quelt {

namespace impl {

namespace {

// Ticks are nanoseconds of the steady clock, so the tick-to-seconds factor
// is a constant rather than a time base read at load time.
constexpr double kSecondsPerTick = 1e-9;

std::atomic<TickSource> s_tickSource{nullptr};

float ticksToSeconds(std::uint64_t ticks)
{
    return static_cast<float>(static_cast<double>(ticks) * kSecondsPerTick);
}

} // namespace

std::uint64_t timerNow()
{
    if (TickSource source = s_tickSource.load(std::memory_order_relaxed))
        return source();
    auto const since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

void setTimerTickSource(TickSource source)
{
    s_tickSource.store(source);
}

} // namespace impl

void Timer::Tick::capture()
{
    tick = impl::timerNow();
}

Timer::Timer(bool startNow)
{
    if (startNow)
        start();
}

void Timer::reset()
{
    startTick = stopTick = 0;
}

void Timer::start()
{
    startTick = impl::timerNow();
    stopTick = 0;
}

void Timer::stop()
{
    if (startTick != 0 && stopTick == 0)
        stopTick = impl::timerNow();
}

void Timer::resume()
{
    if (startTick != 0 && stopTick == 0)
        return;
    // Moving the start forward by the stopped span keeps the measured time.
    startTick = impl::timerNow() - (stopTick - startTick);
    stopTick = 0;
}

float Timer::elapsed() const
{
    if (startTick == 0)
        return 0.0f;
    std::uint64_t const endTick = stopTick != 0 ? stopTick : impl::timerNow();
    return std::max(impl::ticksToSeconds(endTick - startTick), 1e-9f);
}

} // namespace tq::quelt
