// Directional guiding of the Atlas integrator where it matters: a room lit
// by the sun through a window of 5 % of one wall. Unguided, only the light
// paths that start on the part of the sun's disc in front of the window
// reach the room; guided, the disc's cells toward the window are chosen
// more often once the first merge has activated the distribution. At equal
// samples, bidirectional mode, the relative mean squared error (from two
// independent renders) with directional guiding should be at most 0.67
// times that without.

#include "bench/bench_render_error.h"

#include "engine/atlas/guiding_manager.h"
#include "engine/solvers/tiki.h"

#include "tests/engine/scene_kit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr char const* kKitDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";
constexpr std::uint32_t kSize = 64;
constexpr float kWindowFraction = 0.05f;
constexpr std::uint32_t kSamples = 256;

// Arg: 0 without directional guiding, 1 with it.
void BM_SunWindowRelativeMse(benchmark::State& state)
{
    bool const guided = state.range(0) == 1;
    scene_kit::Kit kit(kKitDefinitions);
    scene_kit::sunRoom(kit, tq::quelt::uint2{kSize, kSize}, kWindowFraction, 0.5f, 10.f);
    // From the far corner, past the sunlit patch, at the window wall and the
    // ceiling: everything in view is lit by light the patch sends on.
    kit.camera(tq::quelt::float3{-0.8f, -0.8f, -0.2f}, tq::quelt::float3{1.f, 0.6f, 0.5f},
               tq::quelt::float3{0.f, 0.f, 1.f}, 75.f, tq::quelt::uint2{kSize, kSize});
    if (!kit.finish()) {
        state.SkipWithError(kit.error().c_str());
        return;
    }
    // The error of one render is the mean over several pairs: a pair's own
    // figure hangs on the few brightest pixels of its two renders.
    constexpr int kPairs = 4;
    double rmse = 0.0;
    double seconds = 0.0;
    // Whether the sun's distribution was active at the end of every render.
    bool active = true;
    for (auto _ : state) {
        rmse = 0.0;
        seconds = 0.0;
        for (int pair = 0; pair < kPairs; ++pair) {
            scene_kit::RenderOutcome runs[2];
            for (int k = 0; k < 2; ++k) {
                scene_kit::AtlasSettings s;
                s.mode = tq::quelt::kTikiBpt;
                s.threads = 4;
                s.samples = kSamples;
                s.hostId = 300 + 2 * pair + k;
                s.directionalGuiding = guided;
                s.afterRender = [&](tq::quelt::Tiki& tiki) {
                    auto const& suns = tiki.guiding.directionalEmitters;
                    active = active && suns.size == 1 && suns[0].active;
                };
                runs[k] = kit.renderAtlas(s);
                if (!runs[k].ended || runs[k].failed) {
                    state.SkipWithError("a render failed");
                    return;
                }
                seconds += runs[k].seconds / (2.0 * kPairs);
            }
            double const e = bench::relativeMse(runs[0].image, runs[1].image, false).image;
            state.counters["relative_mse_pair" + std::to_string(pair)] = e;
            rmse += e / kPairs;
        }
    }
    state.counters["relative_mse"] = rmse;
    state.counters["wall_s"] = seconds;
    state.counters["guided_active"] = active ? 1.0 : 0.0;
}
BENCHMARK(BM_SunWindowRelativeMse)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
