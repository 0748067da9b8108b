// Primary rays of the lens cameras, on one and on sixteen threads: the
// thin lens's single-precision sampler (the path tracer calls it once per
// path) with a disc and with a six-blade aperture, its double-precision
// sampler, and the thick lens's sampler, which traces every ray through the
// glass in double precision behind its single-precision face. Each thread
// walks its own pixels and lens samples; the camera is shared and read only.
// Every benchmark counts the allocations its rays make (none are expected).

#include "engine/camera/camera_thick_lens.h"
#include "engine/camera/camera_thin_lens.h"
#include "engine/camera/diaphragm.h"

#include <benchmark/benchmark.h>

#include "allocation_counter.h"

#include <cstdint>

namespace {

using namespace tq::quelt;

constexpr unsigned int kWidth = 1920;
constexpr unsigned int kHeight = 1080;

void filmOf(Sensor& s)
{
    s.resolution = {kWidth, kHeight};
    s.filmSize = {0.036f, 0.02025f};
    s.regionFraction = 1.0f;
    s.shift = {0.0f, 0.0f};
}

// A camera built from resolved values: 1920 x 1080 pixels, a 36 mm film, a
// 42 mm lens at f/5.6 focused at 8 m.
struct BenchCamera {
    CameraThinLens camera;

    explicit BenchCamera(bool hexagon)
    {
        filmOf(camera.sensor);
        float const radius = 0.042f * 0.5f / 5.6f;
        Diaphragm const* d = hexagon ? static_cast<Diaphragm const*>(new StraightPolygonalDiaphragm(radius, 6, 1.0f))
                                     : static_cast<Diaphragm const*>(new CircularDiaphragm(radius));
        camera.create(tq::quelt_sdk::Node(), false, {0, 0, 0}, {0, 0, 8}, {0, 1, 0}, 0.042f, d, 5.6f, 522.45f, 0.0f,
                      0.0f, false, false, false, 14.0f, tq::String("both"));
    }
};

// The same film and lens settings through the thick lens's default glass
// (faces of 4 cm radius, 1 mm apart, Abbe number 30) with dispersion.
struct BenchThickCamera {
    CameraThickLens camera;

    BenchThickCamera()
    {
        filmOf(camera.sensor);
        camera.dispersion = true;
        camera.create(tq::quelt_sdk::Node(), false, {0, 0, 0}, {0, 0, 8}, {0, 1, 0}, 0.042f, nullptr, 5.6f, 522.45f,
                      0.0f, false, 14.0f, tq::String("both"), 0.04f, 0.001f, 30.0f);
        camera.diaphragm = new CircularDiaphragm(camera.apertureRadius);
    }
};

CameraThinLens const& cameraFor(bool hexagon)
{
    static BenchCamera const disc(false);
    static BenchCamera const hex(true);
    return hexagon ? hex.camera : disc.camera;
}

CameraThickLens const& thickCamera()
{
    static BenchThickCamera const thick;
    return thick.camera;
}

SpectralConversion::VectorizedData wavelengthSet()
{
    SpectralConversion::VectorizedData data{};
    for (int i = 0; i < 8; ++i)
        data.wavelength[i] = 400.0f + 40.0f * float(i);
    return data;
}

// One ray per iteration from a cheap per-thread sequence: a Weyl step over
// the pixels, the lens and the traced lane.
template <class Sample>
void sampleRays(benchmark::State& state, Sample sample)
{
    SpectralConversion::VectorizedData const wavelengths = wavelengthSet();
    std::uint32_t seed = 0x9e3779b9u * std::uint32_t(state.thread_index() + 1);
    float sum = 0.0f;
    long const allocationsBefore = bench::threadAllocations();
    for (auto _ : state) {
        seed += 0x9e3779b9u;
        float const u0 = float(seed >> 8) * (1.0f / 16777216.0f);
        float const u1 = float((seed * 0x85ebca6bu) >> 8) * (1.0f / 16777216.0f);
        float2 const pixel{u0 * float(kWidth), u1 * float(kHeight)};
        sum += sample(wavelengths, pixel, float2{u1, u0}, (seed >> 5) & 7u);
    }
    long const allocations = bench::threadAllocations() - allocationsBefore;
    benchmark::DoNotOptimize(sum);
    if (allocations != 0)
        state.SkipWithError("the rays allocated");
    state.SetItemsProcessed(state.iterations());
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}

float fastRay(Camera const& camera, SpectralConversion::VectorizedData const& wavelengths, float2 pixel,
              float2 lens, unsigned int lane)
{
    float3 origin{}, direction{};
    SpecF weight{};
    float const pdf = camera.onFastSampleExitingDirection(origin, direction, weight, wavelengths, pixel, lens, lane);
    return pdf + direction.x + weight[0];
}

void fastRays(benchmark::State& state, Camera const& camera)
{
    sampleRays(state, [&camera](auto const& wl, float2 p, float2 l, unsigned int lane) {
        return fastRay(camera, wl, p, l, lane);
    });
}

void BM_FastRaysDisc(benchmark::State& state)
{
    fastRays(state, cameraFor(false));
}
void BM_FastRaysHexagon(benchmark::State& state)
{
    fastRays(state, cameraFor(true));
}
// The thin lens's double-precision sampler, the measure the thick lens is
// held to.
void BM_DoubleRaysDisc(benchmark::State& state)
{
    CameraThinLens const& camera = cameraFor(false);
    sampleRays(state, [&camera](auto const& wl, float2 p, float2 l, unsigned int lane) {
        double3 origin{}, direction{};
        SpecF weight{};
        double const pdf =
            camera.onSampleExitingDirection(origin, direction, weight, wl, p, double2{l.x, l.y}, lane);
        return float(pdf + direction.x) + weight[0];
    });
}
void BM_ThickLensFastRaysDisc(benchmark::State& state)
{
    fastRays(state, thickCamera());
}

} // namespace

BENCHMARK(BM_FastRaysDisc)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_FastRaysHexagon)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_DoubleRaysDisc)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_ThickLensFastRaysDisc)->Threads(1)->Threads(16)->UseRealTime();
