// Per-render preparation of an environment (256 sky states), the sun disc's
// radiance and the sky dome's radiance for one wavelength set.

#include "engine/base/instance.h"
#include "engine/environment/environment.h"
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tq::quelt;

// An empty engine scene and a sun disc 60 degrees up.
struct SunScene {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    DiskSurface disc;
    EmitterDirectional emitter;
    Instance sun;

    SunScene()
    {
        sun.intersector = &disc;
        sun.material = &emitter;
        sun.inverseMatrix = Matrix4d::identity();
        sun.inverseMatrix.m[2][0] = -0.5;
        sun.inverseMatrix.m[2][2] = -0.8660254037844386;
    }
};

// A wavelength set with one lane in each stratum.
VectorizedData laneSet()
{
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.wavelength[k] = 385.f + 43.125f * k;
        v.index[k] = 32 * k + 3;
    }
    return v;
}

void BM_EnvironmentPrepare(benchmark::State& state)
{
    SunScene sunScene;
    auto dome = std::make_unique<ColorDome>();
    dome->initialize(tq::quelt_sdk::Node());
    for (auto _ : state) {
        dome->prepareSun(&sunScene.sun);
        dome->onPrepare(sunScene.scene->view());
        benchmark::DoNotOptimize(dome->skyStates.data);
    }
    state.SetLabel("256 states");
}
BENCHMARK(BM_EnvironmentPrepare)->Unit(benchmark::kMillisecond);

void BM_SunRadiance(benchmark::State& state)
{
    SunScene sunScene;
    auto dome = std::make_unique<ColorDome>();
    dome->initialize(tq::quelt_sdk::Node());
    dome->prepareSun(&sunScene.sun);
    dome->onPrepare(sunScene.scene->view());
    VectorizedData const v = laneSet();
    float3 const toSun = dome->sunDirection;
    SpecF out;
    for (auto _ : state) {
        dome->onComputeSunRadiance(out, v, toSun, 1.f);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SunRadiance)->Unit(benchmark::kNanosecond);

// Eight lanes of sky radiance, above the horizon and in the grey band of the
// "ground" lower dome (the colour conversion runs only there).
void BM_SkyRadiance(benchmark::State& state)
{
    SunScene sunScene;
    auto sky = std::make_unique<HosekSky>();
    sky->initialize(tq::quelt_sdk::Node());
    sky->lowerDome = state.range(0) != 0 ? HosekSky::lowerGround : HosekSky::lowerBlack;
    sky->prepareSun(&sunScene.sun);
    sky->onPrepare(sunScene.scene->view());
    VectorizedData v = laneSet();
    for (unsigned k = 0; k < 8; ++k) {
        v.cieY[k] = 0.1f;
        v.emissionWhite[k] = 1.f;
    }
    float3 const dir = state.range(0) != 0 ? float3{0.f, 0.9998f, 0.02f} : float3{0.3f, 0.5f, 0.81240384f};
    SpecF out;
    for (auto _ : state) {
        sky->onRadianceByHit(out, v, dir, float2{0.f, 0.f}, background);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(state.range(0) != 0 ? "horizon band" : "open sky");
}
BENCHMARK(BM_SkyRadiance)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
