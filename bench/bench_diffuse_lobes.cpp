// The rough-diffuse and random-walk subsurface lobes per call, as the
// materials reach them at every path vertex: none of them may allocate or
// read a node for constant inputs, so their cost is arithmetic alone. The
// Lambert material's figures (bench_lambert) are the yardstick.

#include "engine/bsdf/bsdf_oren_nayar.h"
#include "engine/bsdf/bssdf_rw.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;

// A fixed low-discrepancy stream; drawing costs nothing measurable.
struct Stream {
    double value = 0.1;
    double next()
    {
        value += 0.6180339887;
        if (value >= 1.0)
            value -= 1.0;
        return value;
    }
    float2 next2f() { return {float(next()), float(next())}; }
    double2 next2() { return {next(), next()}; }
};

struct Setup {
    std::unique_ptr<MaterialContextBig> big = std::make_unique<MaterialContextBig>();
    VectorizedData spectral{};
    SpecF ior = specFilled(1.f);
    Stream rng;

    Setup()
    {
        std::memset(static_cast<void*>(big.get()), 0, sizeof(MaterialContext));
        for (int i = 0; i < 8; ++i) {
            spectral.reflectanceRed[i] = 0.3f;
            spectral.reflectanceGreen[i] = 0.4f;
            spectral.reflectanceBlue[i] = 0.3f;
        }
        big->context.spectral = &spectral;
    }
};

BsdfOrenNayar& roughDiffuse()
{
    static BsdfOrenNayar lobe;
    lobe.reflectanceRgb = Rgb{0.8f, 0.5f, 0.2f};
    lobe.sigma2 = 0.5;
    return lobe;
}

void BM_OrenNayarHit(benchmark::State& state)
{
    Setup s;
    BsdfOrenNayar const& lobe = roughDiffuse();
    BsdfOrenNayar::Context ctx{};
    for (auto _ : state) {
        lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
        benchmark::DoNotOptimize(ctx);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OrenNayarSample(benchmark::State& state)
{
    Setup s;
    BsdfOrenNayar const& lobe = roughDiffuse();
    BsdfOrenNayar::Context ctx{};
    lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
    BsdfSample out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(lobe.sample(out, ctx, float3{0.f, 0.6f, 0.8f}, s.rng.next2f()));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OrenNayarEvaluate(benchmark::State& state)
{
    Setup s;
    BsdfOrenNayar const& lobe = roughDiffuse();
    BsdfOrenNayar::Context ctx{};
    lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
    BsdfContribution out{};
    float3 wi{0.48f, 0.f, 0.877496f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(wi);
        lobe.evaluate(out, wi, float3{0.f, 0.6f, 0.8f}, ctx);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OrenNayarSampleBPT(benchmark::State& state)
{
    Setup s;
    BsdfOrenNayar const& lobe = roughDiffuse();
    BsdfOrenNayar::Context ctx{};
    lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
    BsdfSampleBPT out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(lobe.sample(out, ctx, double3{0.0, 0.6, 0.8}, s.rng.next2()));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RandomWalkHit(benchmark::State& state)
{
    Setup s;
    static BssdfRW const lobe;
    BssdfRW::Context ctx{};
    for (auto _ : state) {
        lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
        benchmark::DoNotOptimize(ctx);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RandomWalkSample(benchmark::State& state)
{
    Setup s;
    static BssdfRW const lobe;
    BssdfRW::Context ctx{};
    lobe.onHit(ctx, s.big->context, s.ior, nullptr, 0, false);
    BsdfSample out{};
    for (auto _ : state) {
        lobe.sample(out, ctx, s.rng.next2f());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OrenNayarHit);
BENCHMARK(BM_OrenNayarSample);
BENCHMARK(BM_OrenNayarEvaluate);
BENCHMARK(BM_OrenNayarSampleBPT);
BENCHMARK(BM_RandomWalkHit);
BENCHMARK(BM_RandomWalkSample);

} // namespace
