// Developer counters and stopwatch tables of the path tracer.

#include "engine/rireri/cpu/rirericpu_statistics.h"

#include "core/system/tq_logging.h"
#include "engine/util/logdev.h"

namespace tq::quelt {

void Timers::merge(Timers const& other)
{
    // The loop indexes both tables with one counter, so equal lengths are what keep it inside the
    // other table.
    if (other.entries.size != entries.size)
        return;
    for (std::uint64_t i = 0; i < entries.size; ++i) {
        TimerEntry& to = entries[i];
        TimerEntry const& from = other.entries[i];
        to.count += from.count;
        // Only the other entry's difference is used, so the two stopwatches need no common
        // starting point: 100 to 150 here merged with 900 to 930 there gives 100 to 180, a
        // duration of 80.
        to.timer.stopTick += from.timer.stopTick - from.timer.startTick;
    }
}

namespace rireri::cpu {

namespace {

// Indexed by Entry, so the order must follow the enum: IPR is 19, IPR1 is 20 and AUX1 is 29. A
// name too many fails to compile, but one too few leaves a null pointer at the end.
constexpr char const* kNames[Timers::Count] = {
    "OnInitialize",
    "OnClearBuffer",
    "Primary",
    "TraceRay",
    "Miss",
    "Hit",
    "DL",
    "Material Sample",
    "Only Render",
    "Show Image",
    "Image Merge Luminances",
    "Image Update samples",
    "Image Generation Production",
    "Image Copy XYZ1x1",
    "Render Threads",
    "Render Threads Inactivity",
    "Deferred Add Samples Inactivity",
    "Iteration excluding render",
    "BuildSDtree",
    "IPR",
    "IPR1",
    "IPR2",
    "IPR3",
    "IPR4",
    "IPR5",
    "IPR6",
    "IPR7",
    "IPR8",
    "IPR9",
    "AUX1",
    "AUX2",
    "AUX3",
    "AUX4",
    "AUX5",
    "AUX6",
    "AUX7",
    "AUX8",
    "AUX9",
};

} // namespace

Timers::Timers()
{
    // Without storage there are no entries to name, so the loop must not run.
    if (!entries.create(Count))
        return;
    for (std::uint32_t i = 0; i < Count; ++i)
        entries[i].name = String(kNames[i]);
}

char const* Timers::name(std::uint32_t entry) noexcept
{
    // Index 37 gives AUX9; from 38 on the result is an empty text, never null.
    return entry < Count ? kNames[entry] : "";
}

// Each store is atomic, but the seven together are not: events counted meanwhile may survive in
// some counters and vanish from others.
void Statistics::reset()
{
    rays.store(0);
    prepareDirectLights.store(0);
    computeDirectLights.store(0);
    samples.store(0);
    hits.store(0);
    misses.store(0);
    primaries.store(0);
}

void Statistics::report() const
{
    if (!util::devMode())
        return;
    auto line = [](char const* label, std::uint64_t value) {
        // The cast matches %llu on platforms where std::uint64_t is unsigned long.
        logInfo("%s%llu", label, static_cast<unsigned long long>(value));
    };
    logInfo("%s", "");
    logInfo("=================");
    logInfo("Rireri Statistics");
    logInfo("=================");
    line("Rays:", rays.load());
    line("nPrepareDirectLights:", prepareDirectLights.load());
    line("nComputeDirectLights:", computeDirectLights.load());
    line("nSamples:", samples.load());
    line("nHits:", hits.load());
    line("nMisses:", misses.load());
    line("nPrimaries:", primaries.load());
}

} // namespace rireri::cpu
} // namespace tq::quelt
