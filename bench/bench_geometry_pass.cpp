// The geometry pass over one instancer of 10 k, 100 k and 1 M elements: the
// first build, and a pass after one edit of the element matrices (every
// instance found again and re-pointed). Peak RSS is the process's, so it
// only grows from one case to the next. Then the scatter pass: 8 scatter
// nodes of 1 M points each on one unit quad, all workers, against one node
// alone (one worker) times eight.

#include "engine/scene/scene.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4f;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;
using tq::quelt_sdk::PathVector;

// The instancer that scatter builds on is not defined here, so these definitions are parsed after
// the core nodes are loaded. The scatter defaults, a density of 25 and at most 1000 instances, are
// far below what BM_ScatterPass needs, which is why it sets both.
char const* const kDefinitions = R"({
    "scatter": {
        "bases": [ "instancer" ],
        "inputs": {
            "surfaces": { "type": "node[]" },
            "density": { "type": "uint", "value": 25 },
            "densityMultiplier": { "type": "real", "value": 1 },
            "maxInstances": { "type": "uint", "value": 1000 },
            "angle": { "type": "vec3", "value": 0.5 },
            "angleMultiplier": { "type": "vec3", "value": 1 },
            "angleVariation": { "type": "vec3", "value": { "x": 0, "y": 0, "z": 0.5 } },
            "orientation": { "type": "string", "value": "normal" },
            "scale": { "type": "vec3", "value": 1 },
            "scaleMultiplier": { "type": "vec3", "value": 1 },
            "scaleVariation": { "type": "vec3", "value": 0.25 }
        }
    },
    "disk": { "inputs": { "radius": { "type": "real", "value": 1 } } },
    "mesh": {
        "inputs": {
            "polygons": { "type": "vec4u[]" },
            "steps": { "type": "object[]", "inputs": { "points": { "type": "pos3f[]" } } }
        }
    }
})";

double peakRssMb()
{
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct World {
    // Members are initialised in the order written and destroyed in reverse: sdk is taken from
    // scene, so scene has to come first and outlive the handles.
    std::unique_ptr<tq::quelt::Scene> scene = std::make_unique<tq::quelt::Scene>();
    tq::quelt_sdk::Scene sdk = scene->sdkScene;
    Node world;
    tq::quelt::UpdateFlags flags{};

    World()
    {
        sdk.loadDefs(String("load-core-nodes-only"));
        sdk.parseDefs(String(kDefinitions));
        scene->createDefaultsIfNeeded();
        world = sdk.world(true);
    }

    Node make(char const* type, std::string const& name)
    {
        return sdk.createNode(String(type), String(name.c_str()), String());
    }

    static void addChild(Node parent, Node child) { parent.input(String("children")).appendElement().set(child); }

    static Input instancesOf(Node node)
    {
        // The first step and its instances input are reused when they exist, so a second
        // setMatrices on the same node replaces the buffer instead of adding another step.
        Input steps = node.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        return step.hasInput(String("instances")) ? step.input(String("instances"))
                                                  : step.createInput(String("instances"), AttrType::Buffer);
    }

    static void setMatrices(Node node, std::vector<Mat4f> const& m)
    {
        // The buffer points into the caller's vector, so callers keep that vector alive as long as
        // the node may read it. An empty vector gives a count of 0.
        tq::BufRef buffer;
        buffer.ptr = const_cast<Mat4f*>(m.data());
        buffer.type = tq::DataType::Mat4f;
        buffer.count = m.size();
        instancesOf(node).setBuffer(buffer);
    }

    bool pass(PathVector const& paths)
    {
        world.setDirty(true);
        return scene->updateSdkSceneGeometry(flags, paths);
    }
};

std::vector<Mat4f> grid(std::size_t n, float shift)
{
    std::vector<Mat4f> m(n, Mat4f::identity);
    // Rows of 1000 in x, stacked in y; elements 12 and 13 are the x and y translation. Element
    // 2503 lands at (503, 2), or at (503.5, 2) with a shift of 0.5.
    for (std::size_t i = 0; i < n; ++i) {
        m[i].m[12] = static_cast<float>(i % 1000) + shift;
        m[i].m[13] = static_cast<float>(i / 1000);
    }
    return m;
}

void BM_InstancerPass(benchmark::State& state)
{
    auto const n = static_cast<std::size_t>(state.range(0));
    bool const edit = state.range(1) != 0;
    std::vector<Mat4f> const first = grid(n, 0.f);
    std::vector<Mat4f> const moved = grid(n, 0.5f);
    for (auto _ : state) {
        // Each iteration builds a new World with the clock stopped, so the timed pass of the
        // first-build case never finds instances left by an earlier one.
        state.PauseTiming();
        auto w = std::make_unique<World>();
        Node instancer = w->make("instancer", "inst");
        Node disk = w->make("disk", "d");
        World::addChild(instancer, disk);
        World::addChild(w->world, instancer);
        World::setMatrices(instancer, first);
        // The paths exist only once the disk hangs under the instancer and the instancer under the
        // world, so they are taken after both links.
        PathVector const paths = w->sdk.pathsTo(disk, false);
        // An untimed pass builds the instances from the first matrices; the buffer is then
        // swapped, leaving only the update to be timed.
        if (edit) {
            w->pass(paths);
            World::setMatrices(instancer, moved);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(w->pass(paths));
        state.PauseTiming();
        if (w->scene->instances.size != n + tq::quelt::reservedInstanceSlots)
            state.SkipWithError("wrong instance count");
        w.reset();
        state.ResumeTiming();
    }
    double const made = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["instances/s"] = benchmark::Counter(made, benchmark::Counter::kIsRate);
    state.counters["peakRSS_MB"] = peakRssMb();
}
BENCHMARK(BM_InstancerPass)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"elements", "edit"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Eight scatter nodes (all workers) or one (one worker), each 1 M points.
void BM_ScatterPass(benchmark::State& state)
{
    int const nodes = static_cast<int>(state.range(0));
    World w;
    Node mesh = w.make("mesh", "ground");
    // These are static because the nodes are given bare pointers to them: locals declared after w
    // would be destroyed before it.
    static std::vector<tq::math::Vec4u> const polygons = {tq::math::Vec4u{{0, 1, 2, 3}}};
    static std::vector<tq::math::Pos3f> const points = {tq::math::Pos3f{{0, 0, 0}}, tq::math::Pos3f{{1, 0, 0}},
                                                         tq::math::Pos3f{{1, 1, 0}}, tq::math::Pos3f{{0, 1, 0}}};
    tq::BufRef p;
    p.ptr = const_cast<tq::math::Vec4u*>(polygons.data());
    p.type = tq::DataType::Vec4u;
    p.count = polygons.size();
    mesh.input(String("polygons")).set(p);
    Input steps = mesh.input(String("steps"));
    Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
    tq::BufRef q;
    q.ptr = const_cast<tq::math::Pos3f*>(points.data());
    q.type = tq::DataType::Pos3f;
    q.count = points.size();
    step.input(String("points")).set(q);
    Node xf = w.make("xform", "groundXf");
    World::addChild(xf, mesh);
    World::addChild(w.world, xf);

    PathVector paths;
    for (int i = 0; i < nodes; ++i) {
        Node scatter = w.make("scatter", "scatter" + std::to_string(i));
        World::setMatrices(scatter, {});
        scatter.input(String("surfaces")).appendElement().set(mesh);
        // A density of 1000000 on a quad of area 1 asks for 1 M points, and the limit has to rise
        // with it or the default of 1000 would cut the count.
        scatter.input(String("density")).set(1000000ull);
        scatter.input(String("maxInstances")).set(1000000ull);
        // A disk of its own gives each scatter node its own path, and paths collects them all for
        // one call.
        Node disk = w.make("disk", "d" + std::to_string(i));
        World::addChild(scatter, disk);
        World::addChild(w.world, scatter);
        for (Path const& path : w.sdk.pathsTo(disk, false))
            paths.push_back(path);
    }
    tq::quelt_sdk::NodeVector built, other;
    bool ok = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.scene->updateSdkScatterNodes(paths, built, other, ok));
    // The 1e6 has to match the density and limit set above; with 8 nodes an iteration counts 8
    // million points.
    state.counters["points/s"] = benchmark::Counter(1e6 * nodes * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
// Wall time is used because work done on pool threads does not show in the calling thread's CPU
// time.
BENCHMARK(BM_ScatterPass)->Arg(1)->Arg(8)->ArgNames({"nodes"})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
