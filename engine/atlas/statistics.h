#pragma once

// The process-wide statistics of Atlas renders: counters of the work a render
// does, cleared at the start of every render's iteration loop, and the number
// of the animation frame being rendered, which the developer render
// information names. Counters may be raised from any worker at once.

#include <atomic>
#include <cstdint>

namespace tq::quelt {

struct Statistics {
    static constexpr std::uint32_t kNoFrame = 0xFFFFFFFFu;

    struct Stats {
        // Zeroes the counters; the frame number stays.
        void clearCounters() noexcept;

        std::atomic<std::uint64_t> samples{0};
        std::atomic<std::uint64_t> rays{0};
        std::atomic<std::uint64_t> shadowRays{0};
        // kNoFrame: not an animation frame.
        std::atomic<std::uint32_t> frame{kNoFrame};
    };

    static Stats _Stats;
};

} // namespace tq::quelt
