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
//   Cornell box at 1, 4 and 16 workers over the pool runs (16 workers
//   at least 85 % of linear: the counter of_linear), and on the gap scene
//   the relative mean squared error times the seconds of a render, for the
//   bidirectional mode with guiding and for the path tracer: at equal time
//   the Atlas's figure should be at most 0.7 times the path tracer's.

#include "engine/atlas/caustic_gather_map.h"
#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/photon_caustic_map.h"
#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/standard_random_manager.h"
#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include "bench/bench_render_error.h"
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

constexpr char const* kKitDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// The seconds of an Atlas render's phases, read before the solver goes.
struct AtlasPhases {
    double loop = 0.0; // the iteration loop: pool runs and the work between them
    double runs = 0.0; // the pool runs alone
};

scene_kit::RenderOutcome renderAtlasTimed(scene_kit::Kit& kit, scene_kit::AtlasSettings s, AtlasPhases& phases)
{
    s.afterRender = [&phases](tq::quelt::Tiki& tiki) {
        phases.loop = tiki.renderTimer.elapsed();
        phases.runs = tiki.extraTimer.elapsed();
    };
    return kit.renderAtlas(s);
}

// Samples per second of one worker, by mode, from the 1-worker run of the
// same process: the base of the fractions of linear scaling.
struct SingleWorkerRates {
    double runs = 0.0;
    double loop = 0.0;
};
SingleWorkerRates g_singleWorker[5];

// Args: mode, workers. The image and sample count are large enough that the
// start of a render (tables, threads, film, caustic preprocess) stays small
// against the samples. The time is that of the pool runs, the phase that
// more workers should shorten; the iteration loop's rate (the runs and the
// work between them: guiding merges and display updates) and the whole
// render's are reported beside it. of_linear and of_linear_loop compare the
// rate per worker with the 1-worker run of the same mode; on a machine that
// other work keeps busy they say more of the machine than of the render.
void BM_AtlasCornellSamplesPerSecond(benchmark::State& state)
{
    constexpr std::uint32_t kSide = 128;
    constexpr std::uint32_t kSamples = 16;
    std::string const obj = scene_kit::cornellBoxObj();
    if (obj.empty()) {
        state.SkipWithError("the Cornell box data is not installed");
        return;
    }
    scene_kit::Kit kit(kKitDefinitions);
    scene_kit::cornellBox(kit, obj, tq::quelt::uint2{kSide, kSide}, 1.0e5f);
    if (!kit.finish()) {
        state.SkipWithError(kit.error().c_str());
        return;
    }
    auto const mode = std::uint32_t(state.range(0));
    scene_kit::AtlasSettings s;
    s.mode = mode;
    s.threads = state.range(1);
    s.samples = kSamples;
    scene_kit::RenderOutcome last;
    AtlasPhases phases;
    for (auto _ : state) {
        last = renderAtlasTimed(kit, s, phases);
        state.SetIterationTime(phases.runs);
    }
    double const paths = double(last.paths);
    double const runs = phases.runs > 0.0 ? paths / phases.runs : 0.0;
    double const loop = phases.loop > 0.0 ? paths / phases.loop : 0.0;
    double const workers = double(s.threads);
    state.counters["samples_per_s"] = runs;
    state.counters["samples_per_s_per_worker"] = runs / workers;
    state.counters["samples_per_s_loop"] = loop;
    state.counters["samples_per_s_whole_render"] = last.seconds > 0.0 ? paths / last.seconds : 0.0;
    if (mode < 5) {
        SingleWorkerRates& one = g_singleWorker[mode];
        if (s.threads == 1)
            one = SingleWorkerRates{runs, loop};
        if (one.runs > 0.0 && one.loop > 0.0) {
            state.counters["of_linear"] = runs / (workers * one.runs);
            state.counters["of_linear_loop"] = loop / (workers * one.loop);
        }
    }
}
BENCHMARK(BM_AtlasCornellSamplesPerSecond)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4, 16}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The gap scene's reference: the path tracer at many samples per pixel,
// rendered once per process for both arguments.
constexpr double kReferenceSamples = 4096;

scene_kit::Image const& gapReference(scene_kit::Kit& kit, scene_kit::RenderSettings s)
{
    static scene_kit::Image const reference = [&] {
        s.samples = kReferenceSamples;
        return kit.render(s).image;
    }();
    return reference;
}

// Arg: 0 the path tracer, 1 the Atlas in bidirectional mode with guiding.
//
// The path tracer's point set is the same in every render (one fixed seed),
// so two of its renders repeat the same samples and differ only where the
// threads' scheduling changed which samples a pixel got: their difference
// says little of its error. Its error is taken against the reference
// instead. The reference continues the same sequence, so it holds the
// render's own samples as a fraction f of its own; the difference then has
// (1 - f) times the render's squared error, which the figure divides out.
// The Atlas's renders with other host ids are independent, and its figure
// is the one from its two runs; its error against the reference (which also
// holds any bias against the path tracer, and the reference's own noise)
// is reported beside it. per_pixel_relative_mse_x_s is the same figure of
// merit with every pixel weighed by its own brightness: there the dim near
// room counts, where the light paths help most.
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
    scene_kit::RenderSettings pt;
    pt.threads = 0;
    pt.targetNoise = 0;
    pt.bounces = tq::quelt::PassSettings::kMaxBounces;
    // Exposed so that the dim near room lands mid-range and no pixel stops early.
    pt.ev = -8.0;
    scene_kit::Image const& reference = gapReference(kit, pt);
    if (reference.xyz.empty()) {
        state.SkipWithError("the reference render failed");
        return;
    }
    scene_kit::RenderOutcome runs[2];
    double loop[2] = {0.0, 0.0};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            if (atlas) {
                scene_kit::AtlasSettings s;
                s.threads = std::max(1u, std::thread::hardware_concurrency());
                s.samples = kSamples;
                s.hostId = 100 + k;
                AtlasPhases phases;
                runs[k] = renderAtlasTimed(kit, s, phases);
                loop[k] = phases.loop;
            } else {
                pt.samples = kSamples;
                runs[k] = kit.render(pt);
            }
        }
    }
    double const seconds = 0.5 * (runs[0].seconds + runs[1].seconds);
    bench::RelativeMse const twoRuns = bench::relativeMse(runs[0].image, runs[1].image, false);
    bench::RelativeMse const against[2] = {bench::relativeMse(runs[0].image, reference, true),
                                    bench::relativeMse(runs[1].image, reference, true)};
    bench::RelativeMse const againstReference{0.5 * (against[0].image + against[1].image),
                                       0.5 * (against[0].perPixel + against[1].perPixel)};
    double const nested = 1.0 - double(kSamples) / kReferenceSamples;
    bench::RelativeMse const error = atlas ? twoRuns
                                    : bench::RelativeMse{againstReference.image / nested, againstReference.perPixel / nested};
    state.counters["wall_s"] = seconds;
    if (atlas)
        state.counters["loop_s"] = 0.5 * (loop[0] + loop[1]);
    state.counters["relative_mse"] = error.image;
    state.counters["relative_mse_x_s"] = error.image * seconds;
    state.counters["per_pixel_relative_mse_x_s"] = error.perPixel * seconds;
    state.counters["two_runs_mse"] = twoRuns.image;
    state.counters["mse_against_reference"] = againstReference.image;
}
BENCHMARK(BM_GapSceneErrorTimesSeconds)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
