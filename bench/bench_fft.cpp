// Two-dimensional transforms of the lens effects: the complex transform
// split over threads, and the real-input forward transform the film's
// kernels and images take, from 1024² to 8192².
//
// Real time is the figure that shows the split; the CPU column is the
// whole process's processor time, all threads together.

#include "engine/images/fast_fft.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tq::quelt;

void fillNoise(Vector2d<ComplexF, true>& data, std::uint32_t side)
{
    if (!data.create(uint2{side, side}))
        return;
    std::uint32_t s = 12345;
    for (std::uint64_t i = 0; i < std::uint64_t(side) * side; ++i) {
        s = s * 1664525u + 1013904223u;
        data.data[i] = ComplexF{float(s >> 8) * 0x1p-24f, 0.0f};
    }
}

void BM_Compute2DMT(benchmark::State& state)
{
    auto const side = std::uint32_t(state.range(0));
    auto const threads = unsigned(state.range(1));
    Vector2d<ComplexF, true> data;
    fillNoise(data, side);
    if (data.data == nullptr) {
        state.SkipWithError("no memory");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        // Forward and inverse in turn keep the values bounded.
        bool const ok = FastFFT::Compute2DMT(data, forward ? FastFFT::Forward : FastFFT::Inverse, threads);
        benchmark::DoNotOptimize(ok);
        forward = !forward;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
}

void BM_Compute2DreMT(benchmark::State& state)
{
    auto const side = std::uint32_t(state.range(0));
    auto const threads = unsigned(state.range(1));
    Vector2d<ComplexF, true> data;
    fillNoise(data, side);
    if (data.data == nullptr) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        bool const ok = FastFFT::Compute2DreMT(data, threads);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
}

void sizesAndThreads(benchmark::internal::Benchmark* b)
{
    for (std::int64_t side : {1024, 2048, 4096, 8192})
        for (std::int64_t threads : {1, 4, 16})
            b->Args({side, threads});
}

BENCHMARK(BM_Compute2DMT)->Apply(sizesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Compute2DreMT)->Apply(sizesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
