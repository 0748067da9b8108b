// The energy-compensation tables: the cold decode of the embedded resources
// (the first preparation's work) and one lookup of each single-precision
// kind. Inputs cycle through a table of directions, roughness and indices so
// every lookup lands in another cell.

#include "engine/bsdf/bsdf_data.h"
#include "engine/bsdf/bsdf_resources.h"
#include "engine/bsdf/white_furnace.h"

#include "core/io/tq_compress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

using namespace tq::quelt;
using WF = BsdfMSAWhiteFurnace;

constexpr int tableSize = 64;

struct Inputs {
    float3 wo[tableSize];
    float3 wi[tableSize];
    float2 alpha[tableSize];
    float eta[tableSize];

    Inputs()
    {
        std::uint32_t s = 4242u;
        auto next = [&] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / 16777216.f;
        };
        for (int i = 0; i < tableSize; ++i) {
            float const c = 0.02f + 0.98f * next(), d = 0.02f + 0.98f * next();
            wo[i] = float3{std::sqrt(1.f - c * c), 0.f, c};
            wi[i] = float3{0.f, std::sqrt(1.f - d * d), d};
            alpha[i] = float2{0.01f + 0.99f * next(), 0.01f + 0.99f * next()};
            eta[i] = next() < 0.5f ? 1.f / (1.05f + 3.f * next()) : 1.05f + 3.f * next();
        }
    }
};

Inputs const inputs;

// The first Prepare in a process: unpacking both resources and decoding
// every table. Measured once, as only the first call does the work.
void BM_ColdPrepare(benchmark::State& state)
{
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        bool const ok = BsdfData::Prepare();
        auto const end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("the tables did not decode");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_ColdPrepare)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Decoding the already unpacked resources again: the cold cost without the
// one-time unpacking of the outer stream.
void BM_DecodeTables(benchmark::State& state)
{
    tq::ds::Vector<unsigned char> const& c = dataConductors();
    tq::ds::Vector<unsigned char> const& d = dataDielectrics();
    for (auto _ : state)
        benchmark::DoNotOptimize(BsdfData::decodeTables(c.data(), c.size(), d.data(), d.size()));
}
BENCHMARK(BM_DecodeTables)->Unit(benchmark::kMillisecond);

void BM_AdjustConductor(benchmark::State& state)
{
    BsdfData::Prepare();
    SpecF weight{}, f0{};
    for (float& v : f0.v)
        v = 0.9f;
    float const cosineWeight = float(state.range(0)) * 0.5f;
    int i = 0;
    for (auto _ : state) {
        float const s = WF::AdjustConductor(weight, 1.f, f0, inputs.wi[i], inputs.wo[i], inputs.alpha[i],
                                            cosineWeight);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(weight);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_AdjustConductor)->Arg(0)->Arg(1)->Arg(2);

void BM_AdjustDielectric(benchmark::State& state)
{
    BsdfData::Prepare();
    SpecF weight{};
    int i = 0;
    for (auto _ : state) {
        float const s = WF::AdjustDielectric(weight, inputs.wi[i], inputs.wo[i], inputs.alpha[i], 1.f,
                                             inputs.eta[i], 0.f, 1.f, true);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(weight);
        i = (i + 1) & (tableSize - 1);
    }
}
BENCHMARK(BM_AdjustDielectric);

} // namespace
