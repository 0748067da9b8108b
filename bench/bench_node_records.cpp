// A texture Eval built on the library's shared records, through the node
// model as a material reads it while rendering: the output's evaluation sets
// the context up and runs the procedure, which reads one constant input from
// its Prep snapshot and answers through evalTexture. It must not allocate,
// and one Eval should cost about what one link of bench_node_eval's chain
// costs (an input read with evaluation and one procedure call); the
// "allocs_per_eval" counter shows the first.

#include "node_bench_support.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/texture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;

// A constant-colour texture: the texture part, then its one input.
struct ColourTexture {
    tq::quelt_sdk::Texture texture;
    tq::nodes::InputInfo<tq::math::Rgbad> color{String("color")};
};

bool colourInit(ifc::INode* node, void** data)
{
    ColourTexture* const record = tq::nodes::initRecord<ColourTexture>(node, data);
    return record && tq::nodes::bindTexture(node, record->texture) && tq::nodes::bindInputs(node, record->color);
}

bool colourPrep(ifc::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<ColourTexture*>(data);
    return tq::nodes::prepTexture(record->texture) && tq::nodes::prepInputs(record->color);
}

bool colourEval(EvalCtx* ctx, void* out)
{
    ColourTexture const* const record = tq::nodes::evalRecord<ColourTexture>(ctx);
    if (!record)
        return false;
    return tq::quelt_sdk::evalTexture(ctx, out, record->texture, tq::nodes::readInput(record->color, ctx));
}

bool colourFree(ifc::INode*, void** data)
{
    return tq::nodes::freeRecord<ColourTexture>(data);
}

// One prepared node, shared by every thread as the render threads share a
// scene's nodes.
struct ColourNode {
    impl::Node* node = new impl::Node(nullptr, String("colourTexture"), String("c"));
    ifc::IOutput* average = nullptr;

    ColourNode()
    {
        node->createInput(String("uvCoord"), AttrType::Vec2);
        node->createInput(String("color"), AttrType::Rgba)->setRgba(tq::math::Rgbad{0.2, 0.5, 0.1, 0.8});
        tq::quelt_sdk::Texture const names;
        for (tq::quelt_sdk::OutputInfo tq::quelt_sdk::Texture::*record : tq::quelt_sdk::kTextureOutputs) {
            String const name = (names.*record).name;
            bool const colour = name == "outColor" || name == "outColorInv";
            node->createOutput(name, colour ? AttrType::Rgba : AttrType::Real);
        }
        node->m_nodeInitProc = colourInit;
        node->m_nodePrepProc = colourPrep;
        node->m_nodeEvalProc = colourEval;
        node->m_nodeFreeProc = colourFree;
        if (!node->nodeInit() || !node->nodePrep())
            std::abort();
        average = node->outputNamed(String("outAverage"));
    }
    ~ColourNode()
    {
        node->nodeFree();
        node->decRef();
    }
};

ColourNode& colourNode()
{
    static ColourNode shared;
    return shared;
}

void BM_TextureRecordEval(benchmark::State& state)
{
    ColourNode& shared = colourNode();
    EvalCtx ctx; // each render thread has its own
    double value = 0.0;
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        shared.average->evalReal(value, &ctx);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before);
}
BENCHMARK(BM_TextureRecordEval)->Threads(1)->Threads(16)->UseRealTime();

} // namespace
