// Evaluating a small node chain the way a material reads its inputs while
// rendering: constant -> scale -> scale, each link an input read with
// evaluation through the caller's context. Evaluation must neither allocate
// nor lock, so the time per read is a handful of virtual calls per node.

#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/texture3d.h"

#include <benchmark/benchmark.h>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;

// The node data of the chain's nodes: the input they read and a factor.
struct LinkData {
    ifc::IInput* input = nullptr;
    double factor = 1.0;
};

bool constantEval(EvalCtx* ctx, void* out)
{
    *static_cast<double*>(out) = static_cast<LinkData const*>(ctx->nodeData)->factor;
    return true;
}

bool scaleEval(EvalCtx* ctx, void* out)
{
    auto const* data = static_cast<LinkData const*>(ctx->nodeData);
    double value = 0.0;
    if (!data->input->getReal(value, true, ctx))
        return false;
    *static_cast<double*>(out) = value * data->factor;
    return true;
}

struct Chain {
    static constexpr int kLinks = 3;
    impl::Node* nodes[kLinks]{};
    LinkData data[kLinks];
    ifc::IOutput* last = nullptr;

    explicit Chain(bool projected)
    {
        ifc::IOutput* upstream = nullptr;
        for (int i = 0; i < kLinks; ++i) {
            auto* node = new impl::Node(nullptr, String("scale"), String::format("n%d", i));
            if (projected) {
                node->m_bases = tq::StringVector({String("texture3d")});
                node->createInput(String("projection"), AttrType::String)->setString(String("planar"));
                node->createInput(String("space"), AttrType::String)->setString(String("object"));
                node->createInput(String("xform"), AttrType::Mat4);
            }
            data[i].factor = 0.5 + i;
            if (upstream) {
                data[i].input = node->createInput(String("value"), AttrType::Real);
                data[i].input->connect(upstream);
            }
            node->m_nodeEvalProc = upstream ? scaleEval : constantEval;
            node->m_data = &data[i];
            upstream = node->createOutput(String("out"), AttrType::Real);
            node->nodeInit();
            node->nodePrep();
            nodes[i] = node;
        }
        last = upstream;
    }
    ~Chain()
    {
        for (int i = kLinks; i-- > 0;) {
            nodes[i]->m_data = nullptr;
            nodes[i]->decRef();
        }
    }
};

void BM_EvalChain(benchmark::State& state)
{
    Chain chain(false);
    EvalCtx ctx;
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, &ctx);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalChain);

// The same chain through the neutral context each call makes for itself.
void BM_EvalChainDefaultContext(benchmark::State& state)
{
    Chain chain(false);
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, nullptr);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalChainDefaultContext);

// Every link a projected 3D texture: each evaluation saves and restores the
// context's UV sets around the procedure.
void BM_EvalProjectedChain(benchmark::State& state)
{
    Chain chain(true);
    tq::quelt::float2 const uvs[4] = {{0.25f, 0.5f}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    EvalCtx ctx;
    ctx.uvs = uvs;
    ctx.uvCount = 4;
    double value = 0.0;
    for (auto _ : state) {
        chain.last->evalReal(value, &ctx);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_EvalProjectedChain);

} // namespace
