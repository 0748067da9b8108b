// The Prep of a reference whose files are all unchanged: a tree of scene
// files three levels deep below the top file, four references wide at each
// level (85 files), read once; every later Prep only looks at the files'
// modification times and reads nothing.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

extern "C" void queltCoreNodesLinked();

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

constexpr int kDepth = 3;
constexpr int kWidth = 4;

Scene coreScene()
{
    Scene scene;
    scene.loadDefs(String("load-core-nodes-only"));
    return scene;
}

// Writes the file at `name` with a sphere and, above the last level, kWidth
// references to files written the same way; returns its path.
std::string writeTree(tq_test::TempDir const& dir, std::string const& name, int level)
{
    Scene scene = coreScene();
    Node world = scene.world(true);
    scene.createNode(String("sphere"), String("ball"), String()).parentTo(world);
    for (int i = 0; level < kDepth && i < kWidth; ++i) {
        std::string const child = writeTree(dir, name + "_" + std::to_string(i), level + 1);
        Node ref = scene.createNode(String("reference"), String("ref"), String());
        ref.setPath(String(child.c_str()));
        ref.parentTo(world);
    }
    std::string const path = dir.file(name + ".qsa");
    scene.write(String(path.c_str()), nullptr);
    return path;
}

void BM_ReferencePrepUnchanged(benchmark::State& state)
{
    queltCoreNodesLinked();
    tq_test::TempDir dir("bench-reference");
    std::string const top = writeTree(dir, "top", 0);
    Scene host = coreScene();
    Node ref = host.createNode(String("reference"), String("R"), String());
    ref.setPath(String(top.c_str()));
    ref.parentTo(host.world(true));
    ref.nodePrep(); // the one read
    for (auto _ : state)
        benchmark::DoNotOptimize(ref.nodePrep());
}
BENCHMARK(BM_ReferencePrepUnchanged)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace
