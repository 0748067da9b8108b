// Primary rays of the thin-lens camera: the single-precision sampler the path
// tracer calls once per path, with a disc and with a six-blade aperture, on
// one and on sixteen threads. Each thread walks its own pixels and lens
// samples; the camera is shared and read only.

#include "engine/camera/camera_thin_lens.h"
#include "engine/camera/diaphragm.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tq::quelt;

// A camera built from resolved values: 1920 x 1080 pixels, a 36 mm film, a
// 42 mm lens at f/5.6 focused at 8 m.
struct BenchCamera {
    CameraThinLens camera;

    explicit BenchCamera(bool hexagon)
    {
        Sensor& s = camera.sensor;
        s.resolution = {1920, 1080};
        s.filmSize = {0.036f, 0.02025f};
        s.regionFraction = 1.0f;
        s.shift = {0.0f, 0.0f};
        float const radius = 0.042f * 0.5f / 5.6f;
        Diaphragm const* d = hexagon ? static_cast<Diaphragm const*>(new StraightPolygonalDiaphragm(radius, 6, 1.0f))
                                     : static_cast<Diaphragm const*>(new CircularDiaphragm(radius));
        camera.create(tq::quelt_sdk::Node(), false, {0, 0, 0}, {0, 0, 8}, {0, 1, 0}, 0.042f, d, 5.6f, 522.45f, 0.0f,
                      0.0f, false, false, false, 14.0f, tq::String("both"));
    }
};

BenchCamera const& cameraFor(bool hexagon)
{
    static BenchCamera const disc(false);
    static BenchCamera const hex(true);
    return hexagon ? hex : disc;
}

void sampleRays(benchmark::State& state, bool hexagon)
{
    CameraThinLens const& camera = cameraFor(hexagon).camera;
    SpectralConversion::VectorizedData const wavelengths{};
    // A cheap per-thread sequence: a Weyl step over the pixels and lens.
    std::uint32_t seed = 0x9e3779b9u * std::uint32_t(state.thread_index() + 1);
    float sum = 0.0f;
    for (auto _ : state) {
        seed += 0x9e3779b9u;
        float const u0 = float(seed >> 8) * (1.0f / 16777216.0f);
        float const u1 = float((seed * 0x85ebca6bu) >> 8) * (1.0f / 16777216.0f);
        float2 const pixel{u0 * 1920.0f, u1 * 1080.0f};
        float3 origin, direction;
        SpecF weight;
        float const pdf =
            camera.onFastSampleExitingDirection(origin, direction, weight, wavelengths, pixel, {u1, u0}, 0);
        sum += pdf + direction.x + weight[0];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_FastRaysDisc(benchmark::State& state)
{
    sampleRays(state, false);
}
void BM_FastRaysHexagon(benchmark::State& state)
{
    sampleRays(state, true);
}

} // namespace

BENCHMARK(BM_FastRaysDisc)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_FastRaysHexagon)->Threads(1)->Threads(16)->UseRealTime();
