// What instances that no ray can reach cost the path tracer: the Cornell box
// of the test scene kit rendered alone and with 10 or 100 extra objects
// sealed inside its tall block (a closed box standing on the floor), so that
// every ray meets a face of the block before any of them. The second
// argument says what they are: 0 small closed meshes of a Lambert grey, each
// in place (world coordinates, no transform), 1 the same of a glossy
// conductor, 2 the same as area lights, 3 grey rectangles each placed by a
// turned transform, instances of a surface of their own.
//
// Counters: processor time of the process per render (user + system, which
// a shared machine disturbs less than the wall time), the wall time, and the
// processor time relative to the box alone measured in the same process
// ("cpu_ratio"; the box alone runs first in every repetition).

#include "tests/engine/scene_kit.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using scene_kit::Kit;
using scene_kit::RenderOutcome;
using scene_kit::RenderSettings;
using scene_kit::float3;
using scene_kit::Matrix4d;

constexpr std::uint32_t kSize = 256;
constexpr double kSamples = 16;
constexpr long long kThreads = 4;
// Inside the tall block (x 265 to 472, y 0 to 330, z 247 to 456): a cube
// of this half side about the block's middle.
constexpr float kHidden[3] = {368.f, 165.f, 351.f};
constexpr float kHalfSide = 20.f;

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_stime.tv_usec);
}

// A closed cube of side 2 × kHalfSide about the hidden point, turned by
// `angle` about y: six quads over eight points.
void addHiddenCube(Kit& kit, int index, tq::quelt::Material const& material)
{
    float const angle = 0.37f * float(index);
    float const c = std::cos(angle), s = std::sin(angle);
    std::vector<float3> points;
    for (int k = 0; k < 8; ++k) {
        float const x = (k & 1 ? 1.f : -1.f) * kHalfSide;
        float const y = (k & 2 ? 1.f : -1.f) * kHalfSide;
        float const z = (k & 4 ? 1.f : -1.f) * kHalfSide;
        points.push_back(float3{kHidden[0] + c * x + s * z, kHidden[1] + y, kHidden[2] - s * x + c * z});
    }
    std::vector<std::uint32_t> const quads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4,
                                              2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    std::string const name = "hidden" + std::to_string(index);
    kit.mesh(name.c_str(), points, quads, material);
}

// A square of side 2 × kHalfSide about the hidden point, turned by `angle`
// about y, placed by its transform.
void addHiddenRectangle(Kit& kit, int index, tq::quelt::Material const& material)
{
    double const angle = 0.37 * double(index);
    double const c = std::cos(angle), s = std::sin(angle);
    Matrix4d const placement{{{c, 0, s, kHidden[0]}, {0, 1, 0, kHidden[1]}, {-s, 0, c, kHidden[2]}, {0, 0, 0, 1}}};
    kit.rectangle(2.f * kHalfSide, 2.f * kHalfSide, placement, material);
}

struct Measured {
    double cpu = 0.0;
    double wall = 0.0;
    bool ok = false;
};

enum Kind { kLambert = 0, kGlossy = 1, kEmitter = 2, kPlaced = 3 };

tq::quelt::Material const* hiddenMaterial(Kit& kit, int kind)
{
    if (kind == kGlossy)
        return kit.standard("conductor", [](tq::quelt_sdk::Node& n) {
            n.findInput("reflectance").set(tq::math::Rgbad{{0.8, 0.8, 0.8, 1.0}});
            n.findInput("roughness").set(30.0);
        });
    if (kind == kEmitter)
        return kit.areaEmitter(scene_kit::Rgb{1.f, 1.f, 1.f}, 10.f);
    return kit.lambert(scene_kit::Rgb{0.5f, 0.5f, 0.5f});
}

Measured renderWith(int hidden, int kind)
{
    Measured result;
    std::string const obj = scene_kit::cornellBoxObj();
    if (obj.empty())
        return result;
    Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
    scene_kit::cornellBox(kit, obj, {kSize, kSize}, 100000.f);
    tq::quelt::Material const* material = hidden > 0 ? hiddenMaterial(kit, kind) : nullptr;
    for (int i = 0; i < hidden; ++i) {
        if (kind == kPlaced)
            addHiddenRectangle(kit, i, *material);
        else
            addHiddenCube(kit, i, *material);
    }
    if (!kit.finish())
        return result;
    RenderSettings settings;
    settings.samples = kSamples;
    settings.threads = kThreads;
    settings.bounces = 8;
    // A fixed noise target of 0 keeps every pixel sampling to the limit, so
    // both scenes take the same samples.
    settings.targetNoise = 0;
    double const before = processorSeconds();
    RenderOutcome const outcome = kit.render(settings);
    result.cpu = processorSeconds() - before;
    result.wall = outcome.seconds;
    result.ok = outcome.ended && !outcome.failed;
    return result;
}

void BM_UnreachableInstances(benchmark::State& state)
{
    if (scene_kit::cornellBoxObj().empty()) {
        state.SkipWithError("Embree's tutorial data is missing (scripts/install-deps brings embree-tools)");
        return;
    }
    int const hidden = int(state.range(0));
    int const kind = int(state.range(1));
    double cpu = 0.0, alone = 0.0, wall = 0.0;
    for (auto _ : state) {
        Measured const base = renderWith(0, kind);
        Measured const with = renderWith(hidden, kind);
        if (!base.ok || !with.ok) {
            state.SkipWithError("the render failed");
            return;
        }
        state.SetIterationTime(with.wall);
        cpu += with.cpu;
        alone += base.cpu;
        wall += with.wall;
    }
    double const n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["cpu_alone_s"] = alone / n;
    state.counters["wall_s"] = wall / n;
    state.counters["cpu_ratio"] = alone > 0.0 ? cpu / alone : 0.0;
}
BENCHMARK(BM_UnreachableInstances)
    ->ArgsProduct({{10, 100}, {kLambert, kGlossy, kEmitter, kPlaced}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
