// The grating filter node's Prep, which rebuilds its image every time: a
// fresh allocation, a clear pass over every byte and the line families
// (for "6star" four of them, side / spacing lines each). Nothing is cached
// between Preps, so this is the cost every render start pays per grating.
// "image_bytes" is the size of the image Prep builds.

#include "node_bench_support.h"

#include "core/containers/tq_bufref.h"
#include "core/text/tq_string.h"
#include "engine/base/evaluate_context.h"
#include "nodes/camera/grating_filter_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::String;

void prepSixStar(benchmark::State& state)
{
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    if (!scene.get()->loadDefs(String("load-core-nodes-only")))
        std::abort();
    impl::Node* node = bench::makeNode(scene.get(), "gratingFilter", "grating",
                                       bench::Procedures{gratingFilterInit, gratingFilterPrep, gratingFilterEval,
                                                         gratingFilterFree});
    node->findInput(String("type"))->setString(String("6star"));
    node->findInput(String("resolution"))->setUInt(static_cast<unsigned long long>(state.range(0)));
    for (auto _ : state)
        bench::prepNode(node);

    tq::quelt::EvaluateContext ctx =
        tq::quelt::EvaluateContext::make(tq::quelt_sdk::Output(node->outputNamed(String("outBuffer"))));
    tq::BufRef view;
    if (!gratingFilterEval(&ctx, &view) || view.ptr == nullptr)
        std::abort();
    state.counters["image_bytes"] = static_cast<double>(view.count * view.typeSize());
}

BENCHMARK(prepSixStar)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
