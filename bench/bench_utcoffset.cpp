// The UTC-offset raster. Its expansion (14,841,000 bytes from the embedded
// zlib stream) happens once per process, on the first lookup; each run
// here expands the stream afresh, as that first use does. A lookup after it
// is one tangent, one logarithm and one byte read: the "allocs_per_lookup"
// counter shows it allocates nothing, and such a run that allocates fails.

#include "allocation_counter.h"

#include "core/io/tq_compress.h"
#include "nodes/location/utc_offset.h"
#include "resources/utcOffsets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_UtcRasterFirstExpansion(benchmark::State& state)
{
    for (auto _ : state) {
        tq::ds::Vector<unsigned char> raster =
            tq::decompress(tq::res::utcOffsets, tq::res::utcOffsetsPackedSize, false, tq::utcoffset::kCells);
        if (raster.size() != tq::utcoffset::kCells)
            state.SkipWithError("the raster did not expand");
        benchmark::DoNotOptimize(raster.data());
    }
}
BENCHMARK(BM_UtcRasterFirstExpansion)->Unit(benchmark::kMillisecond);

// Places spread over the globe, so the reads are not all of one cache line.
void BM_UtcOffsetLookup(benchmark::State& state)
{
    if (utcData().size() != tq::utcoffset::kCells)
        std::abort();
    double latitude = -60.0, longitude = -180.0;
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tq::utcoffset::lookup(latitude, longitude));
        latitude = latitude > 60.0 ? -60.0 : latitude + 7.31;
        longitude = longitude > 180.0 ? -180.0 : longitude + 13.7;
    }
    long const made = bench::threadAllocations() - before;
    state.counters["allocs_per_lookup"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
    if (made != 0)
        state.SkipWithError("a lookup allocated");
}
BENCHMARK(BM_UtcOffsetLookup);

} // namespace
