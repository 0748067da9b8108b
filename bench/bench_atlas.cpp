// The Atlas integrator's fixed costs:
// - one cycle of its iteration loop with an empty per-sample body: every
//   worker's job handed out from its band, the pool run (wake every worker,
//   wait for all to be idle again) and the bookkeeping of the samples; at 16
//   workers it should stay within 200 us;
// - a draw of its sample source from the point table against a plain PCG32
//   draw (within 2x);
// - the per-worker memory of both path-vertex trees with their context
//   arenas (within 10 MiB at the default 7,168-byte slots) and one tree
//   extension step: allocation, throughput and area density through an
//   absorbing medium;
// - the guiding merges between iterations: the directional merge of one sun
//   over 16 workers (within 30 ms) and the region merge at 1920 x 1080;
// - the caustic photon map: its build from the workers' lists at 1e5 and
//   1e6 photons (within 2x a parallel sort of their cell keys), one disc
//   search with 64 photons in the disc, and the bytes of a gather point;
// - whole renders through the scene kit: samples per second per mode on the
//   Cornell box at 1, 4 and 16 workers (16 workers at least 85 % of
//   linear), and on the gap scene the relative mean squared error of two
//   independent renders times their seconds, for the bidirectional mode with
//   guiding and for the path tracer: at equal time the Atlas's figure
//   should be at most 0.7 times the path tracer's.

#include "engine/atlas/caustic_gather_map.h"
#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/photon_caustic_map.h"
#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/standard_random_manager.h"
#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include "tests/engine/scene_kit.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tq::quelt::ThreadOld;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;

// Takes every pixel of its job as one sample and traces nothing.
class EmptyTiki : public Tiki {
public:
    EmptyTiki() : Tiki(tq::quelt_sdk::Node()) {}

    void onStartThread(ThreadOld& thread) override
    {
        auto& worker = static_cast<TikiThread&>(thread);
        tq::quelt::uint2 const size = worker.size;
        worker.passSamples += size.x * size.y;
        worker.passes.store(0, std::memory_order_release);
    }
};

void BM_AtlasCycle(benchmark::State& state)
{
    auto const workers = static_cast<unsigned int>(state.range(0));
    tq::quelt::Scene scene;
    scene.camera->sensor.resolution = {1920, 1080};
    EmptyTiki tiki;
    tiki.camera = scene.camera;
    tiki.onCreateThreads(workers);
    if (!tiki.pool.start(false)) {
        state.SkipWithError("the pool's threads cannot be started");
        return;
    }
    for (auto _ : state) {
        bool const ok = tiki.runIteration(true);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["samples/cycle"] = double(tiki.samples) / double(state.iterations());
    (void)tiki.pool.join();
}
BENCHMARK(BM_AtlasCycle)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TableDraw(benchmark::State& state)
{
    tq::quelt::LdsSystemTiki2 lds;
    if (!lds.create(tq::quelt::uint2{64, 64}, 1)) {
        state.SkipWithError("no point table");
        return;
    }
    tq::quelt::LdsSystemTiki2::Sampler sampler;
    sampler.initialize(lds, 0, 0);
    sampler.initializePixel(tq::quelt::uint2{3, 4}, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.uniformDouble());
}
BENCHMARK(BM_TableDraw);

void BM_PlainDraw(benchmark::State& state)
{
    tq::quelt::StandardRandomManager plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(plain.uniformDouble());
}
BENCHMARK(BM_PlainDraw);

void BM_MergeDirectional(benchmark::State& state)
{
    using namespace tq::quelt::guiding;
    auto const workers = static_cast<unsigned int>(state.range(0));
    tq::quelt::Vector<tq::quelt::InstanceEmitterData, false> emitters;
    Manager manager;
    (void)manager.create(tq::quelt::uint2{64, 64}, emitters, false, false, false, false);
    (void)manager.directionalEmitters.create(1);
    (void)manager.createThreads(workers);
    tq::quelt::Vector<ThreadData, false> data;
    (void)data.create(workers);
    for (unsigned int w = 0; w < workers; ++w) {
        (void)data[w].create(manager);
        for (std::uint32_t i = 0; i < kDiskCells; ++i)
            data[w].emitters[0][i] = DirectionalContribution{float(i % 7), 4.0f};
        manager.threads[w] = &data[w];
    }
    for (auto _ : state)
        manager.mergeDirectional(1);
}
BENCHMARK(BM_MergeDirectional)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MergeViewportDL(benchmark::State& state)
{
    using namespace tq::quelt::guiding;
    tq::quelt::Vector<tq::quelt::InstanceEmitterData, false> emitters;
    (void)emitters.create(8);
    Manager manager;
    (void)manager.create(tq::quelt::uint2{1920, 1080}, emitters, false, true, false, false);
    for (std::uint64_t r = 0; r < manager.regions.size; ++r) {
        ViewportRegion& region = manager.regions[r];
        for (std::uint32_t e = 0; e < 8; ++e)
            region.countsPrimary[e] = std::uint32_t(r * 31 + e * 977) % 40000;
        region.seenPrimary = r % 5 == 0 ? 0x3u : 0u;
    }
    tq::quelt::Rng rng;
    for (auto _ : state)
        manager.mergeViewportDL(rng, 1);
}
BENCHMARK(BM_MergeViewportDL)->Unit(benchmark::kMillisecond);

// Bytes one tree holds: its vertex array, arena and nesting lists.
template <class Tree>
double treeBytes(Tree const& tree)
{
    double bytes = double(sizeof(Tree));
    bytes += double(tree.nodes.capacity + 1) * double(sizeof(tree.nodes.data[0]));
    bytes += double(tree.arenaBytes());
    bytes += double(tree.nested.deferred.capacity) * double(sizeof(tree.nested.deferred.data[0]));
    for (auto const& saved : tree.nestedSaved)
        bytes += double(saved.deferred.capacity) * double(sizeof(saved.deferred.data[0]));
    return bytes;
}

void BM_AtlasTreeBytes(benchmark::State& state)
{
    tq::quelt::guiding::Manager manager;
    for (auto _ : state) {
        auto worker = std::make_unique<TikiThread>();
        bool const ok = worker->create(manager);
        benchmark::DoNotOptimize(ok);
        state.counters["MiB/worker"] =
            (treeBytes(worker->importanceTree) + treeBytes(worker->radianceTree)) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_AtlasTreeBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AtlasExtensionStep(benchmark::State& state)
{
    using namespace tq::quelt;
    RadianceTree tree;
    if (!tree.create(RadianceTree::kCapacity)) {
        state.SkipWithError("no tree");
        return;
    }
    tree.resetForSample(1);
    RadianceNode& root = tree.nodes.data[0];
    root.depth = 1;
    root.pdfArea = PdfAreaProduct{1.0, 0};
    root.throughput = specFilled(1.f);
    SpecF const sigma = specFilled(0.2f);
    NestedBranch const medium{nullptr, nullptr, &sigma, nullptr, 0.f, mediumDielectric};
    MaterialSampleBPT sample{};
    sample.pdf = 0.3;
    sample.weight = specFilled(0.9f);
    sample.wi = double3{0.0, 0.0, -1.0};
    sample.smoothness = 0.4f;
    sample.wavelengthIndex = NodeBranch::kAllLanes;
    RadianceNode* parent = &root;
    for (auto _ : state) {
        NodeBranch const branch(*parent, ControlBounces{}, &medium, sample, 1.0, 0.5f, nullptr);
        RadianceNode& v = tree.extend(*parent, branch);
        if (tree.isScratch(v)) {
            tree.resetForSample(1);
            parent = &root;
            continue;
        }
        v.t = 1.5;
        v.inverseDistanceSquared = 1.0 / 2.25;
        v.geometricNormal = float3{0.f, 0.f, 1.f};
        benchmark::DoNotOptimize(tree.completeExtension(*parent, v, nullptr));
        parent = &v;
    }
}
BENCHMARK(BM_AtlasExtensionStep)->Unit(benchmark::kNanosecond);

// Photons scattered over a 10 x 10 floor, as a caustic pattern lands.
constexpr float kFloorSize = 10.f;
constexpr float kPhotonRadius = 0.01f;

tq::quelt::Vector<tq::quelt::PhotonCaustic, true> floorPhotons(std::uint64_t n, float size)
{
    tq::quelt::Vector<tq::quelt::PhotonCaustic, true> list;
    if (!list.create(n))
        return list;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, size);
    for (std::uint64_t i = 0; i < n; ++i) {
        tq::quelt::PhotonCaustic& p = list.data[i];
        p = tq::quelt::PhotonCaustic{};
        p.facingNormal = tq::quelt::float3{0.f, 0.f, 1.f};
        p.position = tq::quelt::float3{u(rng), u(rng), 0.f};
    }
    return list;
}

// The search built over the merged photons (every build frees and redoes
// the grids), and the whole merge: both arrays filled from a list, then the
// build.
void BM_PhotonMapBuild(benchmark::State& state)
{
    auto const n = static_cast<std::uint64_t>(state.range(0));
    auto const list = floorPhotons(n, kFloorSize);
    tq::quelt::PhotonCausticMap map;
    if (!map.createNumPhotons(n) || !map.copyPhotons(list, 0)) {
        state.SkipWithError("no map");
        return;
    }
    for (auto _ : state) {
        map.create(false, kPhotonRadius, false);
        benchmark::DoNotOptimize(map.cellKeys.data);
    }
    state.counters["cells"] = double(map.cellKeys.size);
}
BENCHMARK(BM_PhotonMapBuild)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PhotonMerge(benchmark::State& state)
{
    auto const n = static_cast<std::uint64_t>(state.range(0));
    auto const list = floorPhotons(n, kFloorSize);
    tq::quelt::PhotonCausticMap map;
    for (auto _ : state) {
        bool const ok = map.createNumPhotons(n) && map.copyPhotons(list, 0);
        map.create(false, kPhotonRadius, false);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_PhotonMerge)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the build is measured against: a parallel sort of the photons' cell
// keys, in the order of the photons.
void BM_PhotonKeySort(benchmark::State& state)
{
    using Id = tq::quelt::NearestSearchMaxRadius::Id;
    auto const n = static_cast<std::uint64_t>(state.range(0));
    auto const list = floorPhotons(n, kFloorSize);
    tq::quelt::PhotonCausticMap map;
    if (!map.createNumPhotons(n) || !map.copyPhotons(list, 0)) {
        state.SkipWithError("no map");
        return;
    }
    map.create(false, kPhotonRadius, false);
    std::vector<Id> keys(map.entries.data, map.entries.data + map.entries.size);
    std::sort(keys.begin(), keys.end(), [](Id const& a, Id const& b) { return a.index < b.index; });
    std::vector<Id> work(n);
    for (auto _ : state) {
        work = keys;
        tbb::parallel_sort(work.begin(), work.end(), [](Id const& a, Id const& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_PhotonKeySort)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

// One disc search where 64 photons lie in the disc on average: 1e5 photons
// over a square whose density puts 64 in a disc of the build radius.
void BM_PhotonSearch64(benchmark::State& state)
{
    constexpr std::uint64_t kPhotons = 100000;
    constexpr double kInDisc = 64.0;
    double const side = std::sqrt(double(kPhotons) * 3.14159265358979 * kPhotonRadius * kPhotonRadius / kInDisc);
    auto const list = floorPhotons(kPhotons, float(side));
    tq::quelt::PhotonCausticMap map;
    if (!map.createNumPhotons(kPhotons) || !map.copyPhotons(list, 0)) {
        state.SkipWithError("no map");
        return;
    }
    map.create(false, kPhotonRadius, false);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(2.0 * kPhotonRadius, side - 2.0 * kPhotonRadius);
    std::vector<tq::quelt::double3> queries(4096);
    for (auto& q : queries)
        q = tq::quelt::double3{u(rng), u(rng), 0.0};
    unsigned ids[tq::quelt::NearestSearchMaxRadius::kIdBufferSize];
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        unsigned count = 0;
        map.findNearestsInDiscRadius(ids, count, queries[i++ & 4095], tq::quelt::float3{0.f, 0.f, 1.f},
                                     kPhotonRadius, 0.01f);
        found += count;
        benchmark::DoNotOptimize(ids);
    }
    state.counters["found/search"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_PhotonSearch64)->Unit(benchmark::kNanosecond);

// A gather point with its 8 x 2 histogram, and a full list of four.
void BM_GatherPointBytes(benchmark::State& state)
{
    for (auto _ : state) {
        tq::quelt::CausticGatherPointList list;
        for (int k = 0; k < 4; ++k)
            list.addGatherPoint(tq::quelt::float3{float(k), 0.f, 0.f}, tq::quelt::float3{0.f, 0.f, 1.f},
                                tq::quelt::float3{1.f, 0.f, 0.f}, tq::quelt::float3{0.f, 1.f, 0.f}, 8, 2, 0.1f,
                                0.01f, 0.5f);
        benchmark::DoNotOptimize(list.data);
        state.counters["bytes/point"] = double(sizeof(tq::quelt::CausticGatherPoint));
        state.counters["bytes/list of 4"] = double(sizeof(list) + list.capacity * sizeof(list.data[0]));
    }
}
BENCHMARK(BM_GatherPointBytes)->Iterations(1)->Unit(benchmark::kMicrosecond);

// ---- Whole renders -------------------------------------------------------------------

// Relative mean squared error of one render: half the mean squared
// difference of two independent renders' pixels over their squared mean.
double relativeMse(scene_kit::Image const& a, scene_kit::Image const& b)
{
    double squares = 0.0;
    double mean = 0.0;
    for (std::size_t i = 0; i < a.xyz.size(); ++i) {
        double const d = double(a.xyz[i].y) - double(b.xyz[i].y);
        squares += d * d;
        mean += 0.5 * (double(a.xyz[i].y) + double(b.xyz[i].y));
    }
    double const n = double(a.xyz.size());
    mean /= n;
    return n > 0.0 && mean > 0.0 ? 0.5 * squares / n / (mean * mean) : 0.0;
}

constexpr char const* kKitDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// Args: mode, workers.
void BM_AtlasCornellSamplesPerSecond(benchmark::State& state)
{
    std::string const obj = scene_kit::cornellBoxObj();
    if (obj.empty()) {
        state.SkipWithError("the Cornell box data is not installed");
        return;
    }
    scene_kit::Kit kit(kKitDefinitions);
    scene_kit::cornellBox(kit, obj, tq::quelt::uint2{64, 64}, 1.0e5f);
    if (!kit.finish()) {
        state.SkipWithError(kit.error().c_str());
        return;
    }
    scene_kit::AtlasSettings s;
    s.mode = std::uint32_t(state.range(0));
    s.threads = state.range(1);
    s.samples = 32;
    scene_kit::RenderOutcome last;
    for (auto _ : state)
        last = kit.renderAtlas(s);
    state.counters["samples_per_s"] = double(last.paths) / last.seconds;
    state.counters["samples_per_s_per_worker"] = double(last.paths) / last.seconds / double(s.threads);
}
BENCHMARK(BM_AtlasCornellSamplesPerSecond)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4, 16}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Arg: 0 the path tracer, 1 the Atlas in bidirectional mode with guiding.
void BM_GapSceneErrorTimesSeconds(benchmark::State& state)
{
    bool const atlas = state.range(0) == 1;
    scene_kit::Kit kit(kKitDefinitions);
    scene_kit::gapScene(kit, tq::quelt::uint2{64, 64}, 0.4f, 0.5f, 50.f);
    if (!kit.finish()) {
        state.SkipWithError(kit.error().c_str());
        return;
    }
    constexpr std::uint32_t kSamples = 256;
    double seconds = 0.0;
    double rmse = 0.0;
    for (auto _ : state) {
        scene_kit::RenderOutcome runs[2];
        for (int k = 0; k < 2; ++k) {
            if (atlas) {
                scene_kit::AtlasSettings s;
                s.threads = std::max(1u, std::thread::hardware_concurrency());
                s.samples = kSamples;
                s.hostId = 100 + k;
                runs[k] = kit.renderAtlas(s);
            } else {
                scene_kit::RenderSettings s;
                s.samples = kSamples;
                s.threads = 0;
                s.targetNoise = 0;
                s.bounces = tq::quelt::PassSettings::kMaxBounces;
                // Exposed so that the dim near room lands mid-range and no
                // pixel stops early.
                s.ev = -8.0;
                runs[k] = kit.render(s);
            }
        }
        seconds = 0.5 * (runs[0].seconds + runs[1].seconds);
        rmse = relativeMse(runs[0].image, runs[1].image);
    }
    state.counters["wall_s"] = seconds;
    state.counters["relative_mse"] = rmse;
    state.counters["relative_mse_x_s"] = rmse * seconds;
}
BENCHMARK(BM_GapSceneErrorTimesSeconds)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
