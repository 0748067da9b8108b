// The sun functions and the solar context procedures. All astronomy runs at
// Prep: one pass of the solar theory, the calendar arithmetic, a turn and at
// most two path look-ups. Eval, which the renderer may run per sample, picks
// the output by identity and copies at most nine doubles; the
// "allocs_per_eval" counter shows it allocates nothing, and such a run that
// allocates fails.

#include "node_bench_support.h"

#include "core/text/tq_string.h"
#include "nodes/solar/solar_context.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/sun/sun_time.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::EvalCtx;

struct SolarScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* sun = nullptr;

    SolarScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        sun = bench::makeNode(scene.get(), "sun", "sun",
                              bench::Procedures{solarContextInit, solarContextPrep, solarContextEval, solarContextFree});
        bench::prepNode(sun);
    }
};

SolarScene& solar()
{
    static SolarScene shared;
    return shared;
}

// Moments a few hours and days apart over a century, places over the globe.
void BM_SunAngles(benchmark::State& state)
{
    double julianDate = 2433282.5;
    double latitude = -60.0;
    double longitude = -180.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tq::quelt_sdk::computeSunAngles(julianDate, latitude, longitude));
        julianDate = julianDate > 2469807.5 ? 2433282.5 : julianDate + 3.17;
        latitude = latitude > 60.0 ? -60.0 : latitude + 7.31;
        longitude = longitude > 180.0 ? -180.0 : longitude + 13.7;
    }
}
BENCHMARK(BM_SunAngles);

// The default sun: its own date and place, no instance, no overrides.
void BM_SolarContextPrep(benchmark::State& state)
{
    impl::Node* sun = solar().sun;
    for (auto _ : state) {
        bool const ok = sun->nodePrep();
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_SolarContextPrep);

// The frame, the last of the outputs compared; the direction, three doubles.
template <class T>
void evalLoop(benchmark::State& state, char const* output)
{
    tq::quelt_sdk::interfaces::IOutput const* out = solar().sun->outputNamed(String(output));
    EvalCtx ctx;
    T value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool ok = false;
        if constexpr (std::is_same_v<T, tq::math::Mat3d>)
            ok = out->evalMat3(value, &ctx);
        else
            ok = out->evalVec3(value, &ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}

void BM_SolarContextEvalXform(benchmark::State& state)
{
    evalLoop<tq::math::Mat3d>(state, "outXform");
}
BENCHMARK(BM_SolarContextEvalXform)->ThreadRange(1, 8);

void BM_SolarContextEvalDir(benchmark::State& state)
{
    evalLoop<tq::math::Vec3d>(state, "outDir");
}
BENCHMARK(BM_SolarContextEvalDir);

} // namespace
