// "defaultUVs": the sixteen UV sets of the point being shaded, one output
// each.

#include "nodes/context/context_nodes.h"
#include "nodes/context/uv_value.h"
#include "nodes/core/records.h"

namespace {

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::OutputInfo;
using tq::quelt_sdk::interfaces::INode;

constexpr int kUvSets = 16;

struct DefaultUVs {
    OutputInfo uv[kUvSets];

    DefaultUVs()
    {
        for (int i = 0; i < kUvSets; ++i)
            uv[i].name = tq::String("uv") + tq::String(i);
    }
};

} // namespace

extern "C" bool defaultUVsInit(INode* node, void** data)
{
    DefaultUVs* const record = tq::nodes::initRecord<DefaultUVs>(node, data);
    if (!record)
        return false;
    for (OutputInfo& uv : record->uv)
        if (!tq::nodes::bindOutput(node, uv))
            return false;
    return true;
}

extern "C" bool defaultUVsPrep(INode* node, void* data)
{
    return tq::nodes::checkPrep(node, data);
}

// Without UV sets, or for an output that is none of the sixteen, (0, 0):
// a texture above still gets a coordinate, and success.
extern "C" bool defaultUVsEval(EvalCtx* ctx, void* out)
{
    DefaultUVs const* const record = tq::nodes::evalRecord<DefaultUVs>(ctx);
    if (!record || !out)
        return false;
    tq::quelt::float2 uv{0.f, 0.f};
    if (ctx->uvs) {
        for (int i = 0; i < kUvSets; ++i) {
            if (tq::nodes::asks(ctx, record->uv[i])) {
                uv = ctx->uvs[i];
                break;
            }
        }
    }
    tq::nodes::writeUv(out, uv);
    return true;
}

extern "C" bool defaultUVsFree(INode*, void** data)
{
    return tq::nodes::freeRecord<DefaultUVs>(data);
}
