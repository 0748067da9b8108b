// The Prep of smart materials: 1,000 principled or uber nodes whose base
// colour shares one texture chain (a number driving a checker), or 500
// quick nodes of mixed types sharing one file texture. The first Prep of
// each node builds its hidden network; a repeated Prep finds every hidden
// node again by name and must create none.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/node.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

extern "C" bool queltCoreNodesLinked();

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

constexpr int kSmartNodes = 1000;

struct Materials {
    Scene scene;
    std::vector<Node> smart;
};

// 500 quick nodes, the ten types in turn, whose colours share one file
// texture.
constexpr int kQuickNodes = 500;
constexpr char const* kQuickTypes[] = {"diffuse", "metal",     "plastic", "ceramic", "glass",
                                       "gem",     "archGlass", "liquid",  "emitter", "leaf"};

Materials makeQuickMaterials()
{
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    Node texture = m.scene.createNode(String("fileTexture"), String("shared"), String());
    for (int i = 0; i < kQuickNodes; ++i) {
        Node node = m.scene.createNode(String("quickMaterial"), String(("q" + std::to_string(i)).c_str()), String());
        node.input(String("type")).setString(String(kQuickTypes[i % std::size(kQuickTypes)]));
        node.input(String("color")).connect(texture.output(String("outColor")));
        m.smart.push_back(node);
    }
    return m;
}

// A scene with the shared texture chain and the smart nodes, none prepared.
Materials makeMaterials(char const* type)
{
    queltCoreNodesLinked();
    if (std::string(type) == "quickMaterial")
        return makeQuickMaterials();
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    Node amount = m.scene.createNode(String("number"), String("amount"), String());
    Node checker = m.scene.createNode(String("checker"), String("checker"), String());
    checker.input(String("blur")).connect(amount.output(String("outValue")));
    for (int i = 0; i < kSmartNodes; ++i) {
        Node node = m.scene.createNode(String(type), String(("m" + std::to_string(i)).c_str()), String());
        node.input(String("base")).input(String("color")).connect(checker.output(String("outColor")));
        m.smart.push_back(node);
    }
    return m;
}

bool prepAll(Materials& m)
{
    bool ok = true;
    for (Node& node : m.smart)
        ok = node.nodePrep() && ok;
    return ok;
}

void BM_FirstPrep(benchmark::State& state, char const* type)
{
    std::size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Materials m = makeMaterials(type);
        state.ResumeTiming();
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
        state.PauseTiming();
        nodes = m.smart.size();
        m = Materials(); // the teardown is not measured
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}
BENCHMARK_CAPTURE(BM_FirstPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, quick, "quickMaterial")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RepeatedPrep(benchmark::State& state, char const* type)
{
    Materials m = makeMaterials(type);
    prepAll(m);
    std::size_t const nodes = m.scene.nodes(String(), false).size();
    std::int32_t const live = tq::quelt_sdk::impl::Node::s_instCount.load();
    for (auto _ : state) {
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
    }
    std::size_t const nodesAfter = m.scene.nodes(String(), false).size();
    std::int32_t const liveAfter = tq::quelt_sdk::impl::Node::s_instCount.load();
    state.counters["nodes_created"] = static_cast<double>(nodesAfter - nodes);
    state.counters["node_objects_made"] = static_cast<double>(liveAfter - live);
    if (nodesAfter != nodes || liveAfter != live)
        state.SkipWithError("a repeated Prep made a node");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.smart.size()));
}
BENCHMARK_CAPTURE(BM_RepeatedPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, quick, "quickMaterial")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
