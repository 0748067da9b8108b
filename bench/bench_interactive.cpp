// Interactive editing on a scene of 10 k transforms, each holding the same
// mesh, rendered by the engine in interactive mode at 32 x 32 pixels:
//
// - BM_EngineTransformEdit: one transform edit, from the host's change of
//   the value to the end of the action run it causes (stop, replay, update,
//   preparation, partition build, restart);
// - BM_UpdatePrepareBuildAlone: the engine-scene update for the flags that
//   edit raises (transforms and geometry), the preparation and the
//   partition build on an engine scene of the same content, without the
//   SDK engine. Aim: the first within 1.2 x of this one;
// - BM_EngineBatchOf1000: a thousand transform edits in one event group;
//   the counters show what one batch costs: one run (one stop, one update)
//   and one restart.

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/sdk_engine/sdk_engine.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "bench_scene_kit.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using SdkEngineImpl = tq::quelt_sdk::impl::Engine;

constexpr std::size_t kInstances = 10000;

using bench::addChild;
using bench::firstStep;

Mat4d placed(std::size_t i, double lift)
{
    Mat4d m = Mat4d::identity;
    m.m[12] = static_cast<double>(i % 100);
    m.m[13] = static_cast<double>(i / 100);
    m.m[14] = lift;
    return m;
}

// The scene: a camera and kInstances transforms holding one quad mesh.
// Returns the transforms.
std::vector<Node> build(tq::quelt_sdk::Scene sdk)
{
    sdk.loadDefs(String("load-core-nodes-only"));
    auto make = [&](char const* type, std::string const& name) {
        return sdk.createNode(String(type), String(name.c_str()), String());
    };
    Node mesh = bench::makeQuadMesh(sdk, "quad");

    Node world = sdk.world(true);
    std::vector<Node> xforms;
    xforms.reserve(kInstances);
    for (std::size_t i = 0; i < kInstances; ++i) {
        Node xf = make("xform", "xf" + std::to_string(i));
        firstStep(xf).input(String("xform")).set(placed(i, 0.0));
        addChild(xf, mesh);
        addChild(world, xf);
        xforms.push_back(xf);
    }

    Node camera = make("camera", "cam");
    camera.input(String("lens")).set(make("lens", "lens"));
    camera.input(String("sensor")).set(make("sensor", "film"));
    camera.input(String("resolution")).set(tq::math::Vec2d{32, 32});
    Node holder = make("xform", "camXf");
    Mat4d back = Mat4d::identity;
    back.m[12] = 50.0;
    back.m[13] = 50.0;
    back.m[14] = 200.0;
    firstStep(holder).input(String("xform")).set(back);
    addChild(holder, camera);
    addChild(world, holder);
    Node settings = sdk.settings(true);
    settings.input(String("camera")).set(camera);
    settings.input(String("beautyPass")).set(make("beautyPass", "beauty"));
    return xforms;
}

struct StartCounter : tq::quelt_sdk::EngineObserver {
    std::atomic<std::int64_t> starts{0};
    void onStart(String) override { ++starts; }
};

// One engine rendering the scene interactively, for one benchmark: it is
// stopped and destroyed before the process ends, while the library's own
// statics still live.
struct Rendering {
    tq::quelt_sdk::Engine engine;
    SdkEngineImpl* impl = static_cast<SdkEngineImpl*>(engine.get());
    tq::quelt_sdk::Scene host;
    std::vector<Node> xforms;
    StartCounter counter;
    bool ready = false;

    Rendering()
    {
        xforms = build(host);
        engine.subscribe(&counter);
        engine.enableInteractiveMode();
        ready = engine.loadScene(host) && engine.start();
        while (ready && counter.starts.load() == 0)
            std::this_thread::yield();
    }

    // Waits until the runs counter passed `runs` and no run is under way;
    // blocks rather than spins, since the run's own thread needs the core.
    void waitForRun(std::uint64_t runs) const
    {
        if (!impl->waitForActionRuns(runs + 1, std::chrono::hours(1)))
            std::abort();
    }
};

void BM_EngineTransformEdit(benchmark::State& state)
{
    Rendering r;
    if (!r.ready) {
        state.SkipWithError("the engine did not start");
        return;
    }
    Input xform = firstStep(r.xforms[kInstances / 2]).input(String("xform"));
    double lift = 0.0;
    for (auto _ : state) {
        std::uint64_t const runs = r.impl->actionRuns.load();
        lift = lift == 0.0 ? 1.0 : 0.0;
        xform.set(placed(kInstances / 2, lift));
        r.waitForRun(runs);
    }
    if (r.impl->lastUpdateFailed.load())
        state.SkipWithError("an action run failed");
    r.engine.stop(true, true);
}

void BM_EngineBatchOf1000(benchmark::State& state)
{
    Rendering r;
    if (!r.ready) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < 1000; ++i)
        inputs.push_back(firstStep(r.xforms[i]).input(String("xform")));
    std::uint64_t const runsBefore = r.impl->actionRuns.load();
    std::int64_t const startsBefore = r.counter.starts.load();
    double lift = 0.0;
    for (auto _ : state) {
        std::uint64_t const runs = r.impl->actionRuns.load();
        lift = lift == 0.0 ? 1.0 : 0.0;
        r.host.pushEventGroup();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            inputs[i].set(placed(i, lift));
        r.host.popEventGroup();
        r.waitForRun(runs);
    }
    // Restarts are reported by the solver's own thread: let the last arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto const batches = static_cast<double>(state.iterations());
    state.counters["runsPerBatch"] = static_cast<double>(r.impl->actionRuns.load() - runsBefore) / batches;
    state.counters["restartsPerBatch"] = static_cast<double>(r.counter.starts.load() - startsBefore) / batches;
    r.engine.stop(true, true);
}

// The engine scene of the same content updated, prepared and partitioned
// for a transform change, without the SDK engine around it.
void BM_UpdatePrepareBuildAlone(benchmark::State& state)
{
    static auto* scene = new tq::quelt::Scene();
    static std::vector<Node>* xforms = nullptr;
    static bool ready = false;
    if (xforms == nullptr) {
        xforms = new std::vector<Node>(build(scene->sdkScene));
        scene->interactiveMode = true;
        ready = scene->initSdkScene(0, true);
        bool rebuild = false;
        tq::quelt::UpdateFlags all{};
        all.setAll();
        ready = ready && scene->prepareToRender(all, rebuild);
        // As the engine leaves its copy after every run: no node marked.
        for (Node node : scene->sdkScene.nodes(String(), false))
            node.setDirty(false);
    }
    if (!ready) {
        state.SkipWithError("the scene could not be made ready");
        return;
    }
    Input xform = firstStep((*xforms)[kInstances / 2]).input(String("xform"));
    double lift = 0.0;
    for (auto _ : state) {
        lift = lift == 0.0 ? 1.0 : 0.0;
        xform.set(placed(kInstances / 2, lift));
        (*xforms)[kInstances / 2].setDirty(true);
        // The flags the engine's replay raises for this edit: a transform
        // that holds geometry moves it and re-runs the geometry pass.
        tq::quelt::UpdateFlags flags{};
        flags.xforms = true;
        flags.geometry = true;
        scene->updateSdkScene(flags, false);
        bool rebuild = false;
        scene->prepareToRender(flags, rebuild);
        scene->spacePartition.build(*scene);
        scene->spacePartition.waitForBuild(std::chrono::hours(1));
    }
}

BENCHMARK(BM_EngineTransformEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdatePrepareBuildAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineBatchOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
