#pragma once

// Developer instrumentation of the path tracer: event counters reported to
// the log at the end of a production render, and tables of named stopwatches
// kept once per solver and once per path thread. Both only produce output in
// developer mode.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/util/timer.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt {

// A table of named stopwatches.
class Timers {
public:
    struct TimerEntry {
        String name;
        Timer timer;
        std::uint32_t count = 0;
        std::uint8_t inUse = 0;
    };

    Timers() = default;
    Timers(Timers const&) = delete;
    Timers& operator=(Timers const&) = delete;

    // Adds the counts and durations of `other` entry by entry: the duration
    // goes onto this entry's stop tick, so stop minus start accumulates.
    // Tables of different lengths are left alone.
    void merge(Timers const& other);

    Vector<TimerEntry, false> entries;
};

namespace rireri::cpu {

// The path tracer's table, with its fixed entry names.
class Timers : public quelt::Timers {
public:
    enum Entry : std::uint32_t {
        OnInitialize = 0,
        OnClearBuffer,
        Primary,
        TraceRay,
        Miss,
        Hit,
        DL,
        MaterialSample,
        OnlyRender,
        ShowImage,
        ImageMergeLuminances,
        ImageUpdateSamples,
        ImageGenerationProduction,
        ImageCopyXyz1x1,
        RenderThreads,
        RenderThreadsInactivity,
        DeferredAddSamplesInactivity,
        IterationExcludingRender,
        BuildSDtree,
        IPR,
        // IPR1 ... IPR9 and AUX1 ... AUX9 follow.
        Count = 38,
    };

    Timers();

    // The entry names in table order.
    static char const* name(std::uint32_t entry) noexcept;
};

struct Statistics {
    // Zeroes the seven counters with atomic stores.
    void reset();
    // In developer mode the counters as log lines; nothing otherwise.
    void report() const;

    std::atomic<std::uint64_t> rays{0};
    std::atomic<std::uint64_t> prepareDirectLights{0};
    std::atomic<std::uint64_t> computeDirectLights{0};
    std::atomic<std::uint64_t> samples{0};
    std::atomic<std::uint64_t> hits{0};
    std::atomic<std::uint64_t> misses{0};
    std::atomic<std::uint64_t> primaries{0};
};

} // namespace rireri::cpu
} // namespace tq::quelt
