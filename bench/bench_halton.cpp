// Cost of the path tracer's random numbers: one scrambled radical inverse
// per dimension, the same dimensions a pair at a time as the sample source
// evaluates them (into memory, and as a 2D float draw takes them), and a
// pixel sample's worth of draws through the sample source's interface as
// materials see it and through the source itself as the stages draw, in
// pairs and one at a time.

#include "engine/rireri/cpu/rireri_random_manager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tq::quelt;

std::unique_ptr<HaltonData> makeData()
{
    auto d = std::make_unique<HaltonData>(1920, 1080);
    d->sampler.init_random(7369937085ULL);
    return d;
}

void BM_HaltonSampleAllDimensions(benchmark::State& state)
{
    auto const data = makeData();
    std::uint64_t index = 12345;
    for (auto _ : state) {
        double sum = 0;
        for (unsigned d = 0; d < 256; ++d)
            sum += data->sampler.sample(d, index);
        benchmark::DoNotOptimize(sum);
        index += 4478976;
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HaltonSampleAllDimensions);

void BM_HaltonSampleAllDimensionsInPairs(benchmark::State& state)
{
    auto const data = makeData();
    std::uint64_t index = 12345;
    double pair[2];
    for (auto _ : state) {
        double sum = 0;
        for (unsigned first = 0; first < 256; first += 2) {
            data->sampler.samplePair(first, index, pair);
            sum += pair[0] + pair[1];
        }
        benchmark::DoNotOptimize(sum);
        index += 4478976;
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HaltonSampleAllDimensionsInPairs);

void BM_HaltonSampleAllDimensionsAsFloatPairs(benchmark::State& state)
{
    auto const data = makeData();
    std::uint64_t index = 12345;
    for (auto _ : state) {
        float sum = 0;
        for (unsigned first = 0; first + 1 < 256; first += 2) {
            float2 const v = data->sampler.sampleFloat2(first, index);
            sum += v.x + v.y;
        }
        benchmark::DoNotOptimize(sum);
        index += 4478976;
    }
    state.SetItemsProcessed(state.iterations() * 254);
}
BENCHMARK(BM_HaltonSampleAllDimensionsAsFloatPairs);

void BM_HaltonInitRandom(benchmark::State& state)
{
    auto data = std::make_unique<HaltonData>(1920, 1080);
    for (auto _ : state) {
        data->sampler.init_random(7369937085ULL);
        benchmark::DoNotOptimize(data->sampler.tables[100]);
    }
}
BENCHMARK(BM_HaltonInitRandom)->Unit(benchmark::kMillisecond);

// 64 sequence draws (pixel position included) and 16 random ones per pixel
// sample, through `Rng`: the interface as materials draw, or the source's
// own class as the stages do. `Pairs`: the 62 draws after the position as 31
// 2D draws, or one at a time, as a walk step or a roulette test draws them.
template <class Rng, bool Pairs = true>
void pixelSample(benchmark::State& state)
{
    auto const data = makeData();
    RireriRandomManager<256u> source;
    source.seedSlot(5, data.get());
    Rng& rng = source;
    std::uint64_t sample = 0;
    for (auto _ : state) {
        source.dimension = 0;
        float2 const p = source.initializePixel(sample++, {917, 533});
        float sum = p.x + p.y;
        if constexpr (Pairs) {
            for (int i = 0; i < 31; ++i) {
                float2 const u = rng.uniformFloat2();
                sum += u.x + u.y;
            }
        } else {
            for (int i = 0; i < 62; ++i)
                sum += rng.uniformFloat();
        }
        for (int i = 0; i < 16; ++i)
            sum += rng.uniformRandomFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 80);
}

void BM_SourcePixelSample(benchmark::State& state)
{
    pixelSample<RandomManager>(state);
}
BENCHMARK(BM_SourcePixelSample);

void BM_SourcePixelSampleAsTheStagesDraw(benchmark::State& state)
{
    pixelSample<RireriRandomManager<256u>>(state);
}
BENCHMARK(BM_SourcePixelSampleAsTheStagesDraw);

void BM_SourceSingleDraws(benchmark::State& state)
{
    pixelSample<RandomManager, false>(state);
}
BENCHMARK(BM_SourceSingleDraws);

void BM_SourceSingleDrawsAsTheStagesDraw(benchmark::State& state)
{
    pixelSample<RireriRandomManager<256u>, false>(state);
}
BENCHMARK(BM_SourceSingleDrawsAsTheStagesDraw);

} // namespace
