// Diffraction and bloom as the legacy film applies them, at 1080p and 4K:
// the first call (the point-spread function prepared, then applied) and a
// second call (applied only), and the process's peak resident memory after
// them. Run one benchmark per process for a peak that is its own:
//   bench_lens_effects --benchmark_filter=BM_Diffraction/3840
// Diffraction works on planes of twice the resolution, bloom alone on
// planes of the resolution, as the film makes them.

#include "engine/camera/qsi_camera.h"
#include "engine/camera/tonemapping.h"
#include "engine/images/image_float.h"

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>

namespace {

using tq::String;
using tq::quelt::ImageFloat;
using tq::quelt::QsiCamera;
using tq::quelt::uint2;

constexpr unsigned kThreads = 16;

class Identity final : public tq::quelt::Tonemapping {
public:
    tq::quelt::float3 onCompute(tq::quelt::float3 xyz) const override { return xyz; }
};

struct Rig {
    tq::quelt_sdk::Scene scene;
    tq::quelt_sdk::Node camera, lens, sensor;

    bool make(std::uint32_t w, std::uint32_t h)
    {
        if (!scene.loadDefs(String("load-core-nodes-only")))
            return false;
        camera = scene.createNode(String("camera"), String("camera"), String());
        lens = scene.createNode(String("thinLens"), String("lens"), String());
        sensor = scene.createNode(String("sensor"), String("sensor"), String());
        if (camera.isNull() || lens.isNull() || sensor.isNull())
            return false;
        return scene.settings(true)[String("camera")].setNode(camera) && camera[String("lens")].setNode(lens) &&
               camera[String("sensor")].setNode(sensor) &&
               camera[String("resolution")].set(tq::math::Vec2d{double(w), double(h)});
    }
};

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on this platform
}

bool planes(ImageFloat (&c)[3], uint2 size)
{
    for (ImageFloat& p : c) {
        if (!p.create(size))
            return false;
        p.set(0.05f);
    }
    c[1].at(size.x / 2, size.y / 2) = 1000.0f;
    return true;
}

template <class Apply>
void firstAndSecond(benchmark::State& state, Apply const& apply)
{
    using Clock = std::chrono::steady_clock;
    double first = 0.0, second = 0.0;
    for (auto _ : state) {
        auto const t0 = Clock::now();
        apply();
        auto const t1 = Clock::now();
        apply();
        auto const t2 = Clock::now();
        first += std::chrono::duration<double>(t1 - t0).count();
        second += std::chrono::duration<double>(t2 - t1).count();
    }
    auto const n = double(state.iterations());
    state.counters["first_s"] = first / n;
    state.counters["second_s"] = second / n;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_Diffraction(benchmark::State& state)
{
    auto const w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    Rig rig;
    if (!rig.make(w, h) || !rig.lens[String("aperture")][String("diffraction")].set("atEnd")) {
        state.SkipWithError("no camera");
        return;
    }
    ImageFloat c[3];
    if (!planes(c, uint2{2 * w, 2 * h})) {
        state.SkipWithError("no memory");
        return;
    }
    QsiCamera camera;
    camera.setScene(rig.scene);
    firstAndSecond(state, [&] { camera.computeDiffraction(c[0], c[1], c[2], nullptr, kThreads, 1, 2); });
    if (!camera.diffractionReady)
        state.SkipWithError("diffraction was not prepared");
}
BENCHMARK(BM_Diffraction)->Args({1920, 1080})->Args({3840, 2160})->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime()->MeasureProcessCPUTime();

void BM_Bloom(benchmark::State& state)
{
    auto const w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    Rig rig;
    if (!rig.make(w, h) || !rig.sensor[String("bloom")][String("apply")].set("atEnd") ||
        !rig.sensor[String("bloom")][String("uniform")].set(1.0)) {
        state.SkipWithError("no camera");
        return;
    }
    ImageFloat c[3];
    if (!planes(c, uint2{w, h})) {
        state.SkipWithError("no memory");
        return;
    }
    QsiCamera camera;
    camera.setScene(rig.scene);
    Identity identity;
    firstAndSecond(state, [&] { camera.computeBloom(c[0], c[1], c[2], nullptr, identity, kThreads, 1, 1); });
    if (!camera.bloomReady)
        state.SkipWithError("bloom was not prepared");
}
BENCHMARK(BM_Bloom)->Args({1920, 1080})->Args({3840, 2160})->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime()->MeasureProcessCPUTime();

} // namespace
