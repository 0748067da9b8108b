#pragma once

// Busy waiting for another thread's next step, for waits that are expected
// to last a few hundred cycles at most. A waiter that keeps spinning past that
// (the other thread was preempted) yields its processor now and then so the
// thread it waits for can run.

#include <cstdint>
#include <thread>

namespace tq::quelt {

// Tells the processor this is a spin loop: it saves power and lets the other
// hardware thread of the core run.
inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// One step of a spin loop: a pause, and a yield of the processor after every
// kSpinsPerYield pauses.
class SpinWait {
public:
    static constexpr std::uint32_t kSpinsPerYield = 64;

    void pause() noexcept
    {
        if (++spins < kSpinsPerYield) {
            cpuRelax();
            return;
        }
        spins = 0;
        std::this_thread::yield();
    }

private:
    std::uint32_t spins = 0;
};

} // namespace tq::quelt
