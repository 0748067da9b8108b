// Simplex noise is evaluated per shading point and per octave by the
// procedural noise textures, so its cost multiplies with octaves and samples.

#include "core/math/tq_simplex_noise.h"

#include <benchmark/benchmark.h>

using tq::quelt::SimplexNoise;

namespace {

void noiseSingle(benchmark::State& state)
{
    float x = 0.1f, y = 0.2f, z = 0.3f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SimplexNoise::Noise(x, y, z));
        // Steps that keep landing in new cells and simplices.
        x += 0.713f;
        y += 0.377f;
        z -= 0.519f;
        if (x > 1000.0f) {
            x = -1000.0f;
            y = 0.2f;
            z = 0.3f;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(noiseSingle);

// A fractal sum as the noise texture forms it; the argument is the octave count.
void noiseOctaves(benchmark::State& state)
{
    int const octaves = int(state.range(0));
    float px = 0.25f;
    for (auto _ : state) {
        float sum = 0.0f, amp = 1.0f, freq = 1.0f;
        for (int o = 0; o < octaves; ++o) {
            sum += amp * SimplexNoise::Noise(px * freq, 1.7f * freq, -0.3f * freq);
            amp *= 0.5f;
            freq *= 2.0f;
        }
        benchmark::DoNotOptimize(sum);
        px += 0.0137f;
    }
    state.SetItemsProcessed(state.iterations() * octaves);
}
BENCHMARK(noiseOctaves)->Arg(1)->Arg(4)->Arg(8);

} // namespace
