// The Prep of smart materials: 1,000 nodes of one smart type whose colour
// (the base colour of principled and uber) shares one texture chain (a
// number driving a checker). The first Prep of
// each node builds its hidden network; a repeated Prep finds every hidden
// node again by name and must create none.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/node.h"

#include <benchmark/benchmark.h>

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

// A scene with the shared texture chain and the smart nodes, none prepared.
Materials makeMaterials(char const* type)
{
    queltCoreNodesLinked();
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    Node amount = m.scene.createNode(String("number"), String("amount"), String());
    Node checker = m.scene.createNode(String("checker"), String("checker"), String());
    checker.input(String("blur")).connect(amount.output(String("outValue")));
    for (int i = 0; i < kSmartNodes; ++i) {
        Node node = m.scene.createNode(String(type), String(("m" + std::to_string(i)).c_str()), String());
        tq::quelt_sdk::Input colour = node.hasInput(String("base"), tq::quelt_sdk::AttrType::Object)
                                          ? node.input(String("base")).input(String("color"))
                                          : node.input(String("color"));
        colour.connect(checker.output(String("outColor")));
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
    for (auto _ : state) {
        state.PauseTiming();
        Materials m = makeMaterials(type);
        state.ResumeTiming();
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
        state.PauseTiming();
        m = Materials(); // the teardown is not measured
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSmartNodes);
}
BENCHMARK_CAPTURE(BM_FirstPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, glass, "glass")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, water, "water")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, plastic, "plastic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, ceramic, "ceramic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, urethane, "urethane")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, metal, "metal")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, polypropylene, "polypropylene")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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
    state.SetItemsProcessed(state.iterations() * kSmartNodes);
}
BENCHMARK_CAPTURE(BM_RepeatedPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, glass, "glass")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, water, "water")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, plastic, "plastic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, ceramic, "ceramic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, urethane, "urethane")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, metal, "metal")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, polypropylene, "polypropylene")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
