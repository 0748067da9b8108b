// Antialiasing recovery: cost per pixel on one core, and on the region pool
// with growing worker counts (items per second shows the scaling).

#include "engine/film/aa_recovery.h"
#include "engine/threads/thread_pool.h"
#include "engine/threads/types.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;
using Image = Vector2d<float3, true>;

// The inputs and the output of one recovery. They are allocated and filled before the timed loop,
// so neither cost is measured.
struct Images {
    Image guide, target, out;

    explicit Images(uint2 size)
    {
        guide.create(size);
        target.create(size);
        out.create(size);
        // The fixed seed gives the same noise in every run, so timings compare like with like.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 0.2f);
        // Diagonal stripes over an HDR range: edges everywhere, half clamped.
        for (unsigned int y = 0; y < size.y; ++y)
            for (unsigned int x = 0; x < size.x; ++x) {
                // v runs from about 0.2 to 2.4. At v = 2 the guide holds (2, 1.8, 2.2) and the
                // target (1, 1, 1); at v = 0.5 the two are equal.
                float const v = 1.2f + std::sin(float(x + 2 * y) * 0.3f) + u(rng);
                guide(x, y) = float3{v, v * 0.9f, v * 1.1f};
                target(x, y) = float3{std::fmin(v, 1.0f), std::fmin(v * 0.9f, 1.0f), std::fmin(v * 1.1f, 1.0f)};
            }
    }
};

void BM_RecoveryOneCore(benchmark::State& state)
{
    uint2 const size{512, 512};
    Images img(size);
    for (auto _ : state) {
        ThreadRegion region;
        region.setRegion(uint2{0, 0}, size, 1, false);
        qsi::AA::RecoverySpatialDomain(region, img.out, img.guide, img.target);
        benchmark::DoNotOptimize(img.out.data);
    }
    // An item is a pixel: 262,144 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(size.x) * size.y);
}
BENCHMARK(BM_RecoveryOneCore)->Unit(benchmark::kMillisecond);

void BM_RecoveryPool(benchmark::State& state)
{
    uint2 const size{1920 * 2, 1080 * 2};
    Images img(size);
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.create(unsigned(state.range(0)), false);
    for (auto _ : state) {
        // The image is shared out anew before each run, and the count returned here is the one
        // passed to run.
        unsigned int const busy = pool.shareRegion(uint2{0, 0}, size, false);
        pool.run([&](ThreadRegion& r) { qsi::AA::RecoverySpatialDomain(r, img.out, img.guide, img.target); }, busy);
        benchmark::DoNotOptimize(img.out.data);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(size.x) * size.y);
}
// The work happens on the pool's threads, so the rate has to come from wall time; the calling
// thread's CPU time would miss it.
BENCHMARK(BM_RecoveryPool)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
