// The spectral value nodes. Their tables are built when a node is prepared,
// never per sample: a built-in lookup is at most 70 case-insensitive name
// comparisons and one copy of 101 rows, an SPD text is read and parsed
// whole, a black body is 401 exponentials and a spectrum's colour one pass
// over its points. Eval, which a material or emitter may run per sample,
// only hands out a view (spd, spectrum) or computes a colour from the
// temperature; the "allocs_per_eval" counter shows it allocates nothing,
// and such a run that allocates fails.

#include "node_bench_support.h"

#include "core/text/tq_string.h"
#include "nodes/spectral/spd_data.h"
#include "nodes/spectral/spd_files.h"
#include "nodes/spectral/spd_node.h"
#include "nodes/spectral/spectrum_node.h"
#include "nodes/spectral/temperature_node.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::BufRef;
using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt_sdk::EvalCtx;
using bench::Procedures;

// One scene of prepared nodes, shared by every thread as the render threads
// share a scene's nodes.
struct SpectralScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* spd = nullptr;
    impl::Node* temperature = nullptr;
    impl::Node* spectrum = nullptr;

    impl::Node* make(char const* type, Procedures const& procs) { return bench::makeNode(scene.get(), type, type, procs); }

    static void prep(impl::Node* node) { bench::prepNode(node); }

    SpectralScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        spd = make("spd", Procedures{spdInit, spdPrep, spdEval, spdFree});
        prep(spd);
        temperature = make("temperature", Procedures{temperatureInit, temperaturePrep, temperatureEval, temperatureFree});
        prep(temperature);
        spectrum = make("spectrum", Procedures{spectrumInit, spectrumPrep, spectrumEval, spectrumFree});
        tq::nodes::Pairs const points = tq::nodes::blackBodySpectrum(6503.0);
        tq::BufRefT<Vec2d> view;
        view.ptr = const_cast<Vec2d*>(points.data());
        view.count = points.size();
        if (!spectrum->findInput(String("points"))->setBuffer(view))
            std::abort();
        prep(spectrum);
    }
};

SpectralScene& spectral()
{
    static SpectralScene shared;
    return shared;
}

// ---- Prep-time work ----------------------------------------------------------------------------

void lookup(benchmark::State& state, char const* name, uint64_t rows)
{
    String const key(name);
    if (tq::spddata::getSpd(key).size() != rows)
        state.SkipWithError("unexpected table");
    for (auto _ : state) {
        tq::ds::Vector<Vec2d> table = tq::spddata::getSpd(key);
        benchmark::DoNotOptimize(table.data());
    }
}

// The first name in the table, the last one (in another letter case) and
// one that matches none, after all 70 comparisons.
void BM_GetSpdFirst(benchmark::State& state)
{
    lookup(state, "Arri_1000Plus_TU_L1_Flood", 101);
}
void BM_GetSpdLastAnyCase(benchmark::State& state)
{
    lookup(state, "kobold_dlf_575_hmi_spot_evg_min", 101);
}
void BM_GetSpdMiss(benchmark::State& state)
{
    lookup(state, "no such fixture", 0);
}

// A measured table as a file holds it: a header and 101 tab-separated rows.
void BM_LoadSpdText(benchmark::State& state)
{
    std::string text = "wl\tradiance\r\n";
    for (Vec2d const& row : tq::spddata::getSpd(String("Arri_Compact125W_HMI_Spot")))
        text += std::to_string(row[0]) + "\t" + std::to_string(row[1]) + "\r\n";
    String const source(text.c_str());
    tq::ds::Vector<Vec2d> points;
    String unit;
    for (auto _ : state) {
        bool const ok = loadSpdData(source, points, unit);
        benchmark::DoNotOptimize(ok);
    }
    if (points.size() != 101)
        state.SkipWithError("unexpected row count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BlackBody(benchmark::State& state)
{
    for (auto _ : state) {
        tq::nodes::Pairs spectrum = tq::nodes::blackBodySpectrum(6503.0);
        benchmark::DoNotOptimize(spectrum.data());
    }
}

void prepLoop(benchmark::State& state, impl::Node* node)
{
    for (auto _ : state) {
        bool const ok = node->nodePrep();
        benchmark::DoNotOptimize(ok);
    }
}

// The built-in fixture of the default type: three snapshots and one lookup.
void BM_SpdPrep(benchmark::State& state)
{
    prepLoop(state, spectral().spd);
}
void BM_TemperaturePrep(benchmark::State& state)
{
    prepLoop(state, spectral().temperature);
}
// 401 points copied and integrated against the colour-matching functions.
void BM_SpectrumPrep(benchmark::State& state)
{
    prepLoop(state, spectral().spectrum);
}

// ---- Eval --------------------------------------------------------------------------------------

template <class T>
void evalLoop(benchmark::State& state, ifc::IOutput const* output)
{
    EvalCtx ctx;
    T value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool ok = false;
        if constexpr (std::is_same_v<T, BufRef>)
            ok = output->evalBuffer(value, &ctx);
        else
            ok = output->evalRgba(value, &ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

void BM_SpdSpectrumView(benchmark::State& state)
{
    evalLoop<BufRef>(state, spectral().spd->outputNamed(String("outSpectrum")));
}
void BM_SpectrumPointsView(benchmark::State& state)
{
    evalLoop<BufRef>(state, spectral().spectrum->outputNamed(String("outPoints")));
}
// The colour fit: three logarithms at most, per evaluation.
void BM_TemperatureColour(benchmark::State& state)
{
    evalLoop<Rgbad>(state, spectral().temperature->outputNamed(String("outColor")));
}

} // namespace

BENCHMARK(BM_GetSpdFirst);
BENCHMARK(BM_GetSpdLastAnyCase);
BENCHMARK(BM_GetSpdMiss);
BENCHMARK(BM_LoadSpdText);
BENCHMARK(BM_BlackBody);
BENCHMARK(BM_SpdPrep);
BENCHMARK(BM_TemperaturePrep);
BENCHMARK(BM_SpectrumPrep);
BENCHMARK(BM_SpdSpectrumView)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_SpectrumPointsView)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_TemperatureColour)->Threads(1)->Threads(16)->UseRealTime();
