// One adaptive noise update at 1920 x 1080 on all processors: every pixel
// alive, and a tenth of them alive. The figure of interest is the time per
// alive pixel ("ns_per_alive_pixel"), to be compared with the cost of one
// camera path: a visited pixel takes at least 8 samples, so the update
// should stay under about an eighth of an adaptive iteration.
//
// The level bytes are rewound before every update (outside the timing), so
// each run evaluates the same pixels from the same state: the estimates
// agree for half of the pixels and disagree for the other half.

#include "engine/camera/tonemapping.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/rireri/cpu/guiding_noise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using rireri::cpu::guiding::SensorNoise;
using rireri::cpu::guiding::Viewport;

constexpr std::uint32_t kW = 1920;
constexpr std::uint32_t kH = 1080;

struct Frame {
    Viewport viewport;
    ImageFloat3 colour;
    Array<ImageFloat, 8u> levels;
    Vector2d<unsigned int, true> counts;
    Reinhard tonemapping;
    std::vector<unsigned> alive;
    std::vector<std::uint8_t> bytes;

    explicit Frame(unsigned aliveTenths)
    {
        viewport.create({kW, kH}, {0, 0}, {kW, kH}, 1, true, true, true);
        viewport.sensorNoise.threshold = SensorNoise::kThresholds[6];
        viewport.sensorNoise.maxSamples = 500000;
        colour.create({kW, kH});
        counts.create({kW, kH});
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (ImageFloat& image : levels)
            image.create({2 * kW, 2 * kH});
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                float const base = 0.05f + 0.5f * u(rng);
                bool const noisy = ((x ^ y) & 1) != 0;
                colour.image(x, y) = {base * 64.f, base * 64.f, base * 64.f};
                counts(x, y) = 64;
                for (unsigned k = 0; k < 8; ++k) {
                    float const v = noisy ? base * (0.5f + u(rng)) : base;
                    for (unsigned c = 0; c < 4; ++c)
                        levels[k].at(2 * x + (c & 1), 2 * y + (c >> 1)) = v * 2.0f;
                }
            }
        // Every tenth alive pixel is kept for the sparse case.
        for (std::uint64_t i = 0; i < viewport.vPixelsAlive.size; ++i)
            if (aliveTenths == 10 || i % 10 < aliveTenths)
                alive.push_back(viewport.vPixelsAlive[i]);
        bytes.assign(viewport.sensorNoise.levels.data, viewport.sensorNoise.levels.data + std::size_t(kW) * kH);
    }

    void rewind()
    {
        Vector<unsigned int, true>& list = viewport.vPixelsAlive;
        list.create(alive.size());
        std::copy(alive.begin(), alive.end(), list.begin());
        std::memcpy(viewport.sensorNoise.levels.data, bytes.data(), bytes.size());
        viewport.sensorNoise.changesSinceSort = 0;
    }
};

void noiseUpdate(benchmark::State& state)
{
    static Frame* frames[11] = {};
    unsigned const tenths = static_cast<unsigned>(state.range(0));
    if (frames[tenths] == nullptr)
        frames[tenths] = new Frame(tenths);
    Frame& f = *frames[tenths];
    ThreadRegionPoolT<ThreadRegion> pool(0, false);
    double nanoseconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        f.rewind();
        state.ResumeTiming();
        auto const t0 = std::chrono::steady_clock::now();
        f.viewport.sensorNoise.update(pool, f.viewport.vPixelsAlive, f.colour, f.levels, f.counts, f.tonemapping,
                                      1.0f);
        nanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(f.viewport.sensorNoise.pixelsUnconverged);
    }
    state.counters["alive_pixels"] = double(f.alive.size());
    state.counters["ns_per_alive_pixel"] = nanoseconds / (double(f.alive.size()) * double(state.iterations()));
}

BENCHMARK(noiseUpdate)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
