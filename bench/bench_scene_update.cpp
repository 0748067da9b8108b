// The transform-only scene update at 10 k and 100 k instances: the elements of
// one instancer, and as many separate transforms each holding the same mesh
// (the mesh path of the update, which also marks the transform dirty). The
// scene is built and given its first full update once per size; each
// iteration moves every instance again. The time should grow linearly; aim:
// at most 0.2 s for 100 k.

#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "bench_scene_kit.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::math::Mat4f;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

using bench::addChild;
using bench::bufferOf;
using bench::firstStep;

struct World {
    std::unique_ptr<tq::quelt::Scene> scene = std::make_unique<tq::quelt::Scene>();
    tq::quelt_sdk::Scene sdk = scene->sdkScene;
    bool ready = false;

    World()
    {
        sdk.loadDefs(String("load-core-nodes-only"));
    }
    Node make(char const* type, std::string const& name)
    {
        return sdk.createNode(String(type), String(name.c_str()), String());
    }
    Node makeMesh()
    {
        return bench::makeQuadMesh(sdk, "quad");
    }
    void finish(std::size_t n)
    {
        Node camera = make("camera", "cam");
        camera.input(String("lens")).set(make("thinLens", "lens"));
        camera.input(String("sensor")).set(make("sensor", "film"));
        Node holder = make("xform", "camXf");
        addChild(holder, camera);
        addChild(sdk.world(true), holder);
        sdk.settings(true).input(String("camera")).set(camera);
        ready = scene->initSdkScene(0, true) && scene->instances.size == n + tq::quelt::reservedInstanceSlots;
    }
};

World& instancerWorld(std::size_t n)
{
    // Kept to the end of the process: destroying scenes after the library's
    // own statics are gone is not safe.
    static auto* cache = new std::map<std::size_t, std::unique_ptr<World>>();
    auto& w = (*cache)[n];
    if (w)
        return *w;
    w = std::make_unique<World>();
    std::vector<Mat4f> elements(n, Mat4f::identity);
    for (std::size_t i = 0; i < n; ++i) {
        elements[i].m[12] = static_cast<float>(i % 1000);
        elements[i].m[13] = static_cast<float>(i / 1000);
    }
    Node instancer = w->make("instancer", "inst");
    Input step = firstStep(instancer);
    Input instances = step.hasInput(String("instances")) ? step.input(String("instances"))
                                                         : step.createInput(String("instances"), AttrType::Buffer);
    instances.setBuffer(bufferOf(elements, tq::DataType::Mat4f));
    addChild(instancer, w->make("disk", "d"));
    addChild(w->sdk.world(true), instancer);
    w->finish(n);
    return *w;
}

World& pathsWorld(std::size_t n)
{
    // Kept to the end of the process: destroying scenes after the library's
    // own statics are gone is not safe.
    static auto* cache = new std::map<std::size_t, std::unique_ptr<World>>();
    auto& w = (*cache)[n];
    if (w)
        return *w;
    w = std::make_unique<World>();
    Node const mesh = w->makeMesh();
    Node world = w->sdk.world(true);
    for (std::size_t i = 0; i < n; ++i) {
        Node xf = w->make("xform", "xf" + std::to_string(i));
        Mat4d m = Mat4d::identity;
        m.m[12] = static_cast<double>(i % 1000);
        m.m[13] = static_cast<double>(i / 1000);
        firstStep(xf).input(String("xform")).set(m);
        addChild(xf, mesh);
        addChild(world, xf);
    }
    w->finish(n);
    return *w;
}

void run(benchmark::State& state, World& w)
{
    if (!w.ready) {
        state.SkipWithError("the scene did not get its instances");
        return;
    }
    for (auto _ : state) {
        tq::quelt::UpdateFlags flags{};
        flags.xforms = true;
        benchmark::DoNotOptimize(w.scene->updateSdkScene(flags, false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TransformOnlyInstancer(benchmark::State& state)
{
    run(state, instancerWorld(static_cast<std::size_t>(state.range(0))));
}

void BM_TransformOnlyPaths(benchmark::State& state)
{
    run(state, pathsWorld(static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(BM_TransformOnlyInstancer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformOnlyPaths)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
