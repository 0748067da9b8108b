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
//   over 16 workers (within 30 ms) and the region merge at 1920 x 1080.

#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/standard_random_manager.h"
#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include <benchmark/benchmark.h>

#include <memory>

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

} // namespace
