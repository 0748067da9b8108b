// "namedUV": the UV set a named UV channel maps to on the instance being
// shaded. The render preparation fills the node's channel map (node above a
// geometry leaf to UV set index); Eval only reads it.

#include "nodes/context/context_nodes.h"
#include "nodes/context/uv_value.h"
#include "nodes/core/records.h"

#include "quelt_sdk/model/named_uv_data.h"

namespace {

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::NamedUVData;
using tq::quelt_sdk::interfaces::INode;

// The context carries this many UV sets; a stored index at or past it would
// read beyond them.
constexpr unsigned long long kUvSets = 16;

} // namespace

// A second Init binds the output again and keeps the channels the map holds.
extern "C" bool namedUVInit(INode* node, void** data)
{
    NamedUVData* const record = tq::nodes::initRecord<NamedUVData>(node, data);
    return record && tq::nodes::bindOutputs(node, record->uv);
}

extern "C" bool namedUVPrep(INode* node, void* data)
{
    return tq::nodes::checkPrep(node, data);
}

// Every output of the node gives the same value, so the requested one is not
// compared. Without UV sets: (0, 0) and failure; without an instance, or on
// one the map does not know: the first UV set.
extern "C" bool namedUVEval(EvalCtx* ctx, void* out)
{
    NamedUVData const* const record = tq::nodes::evalRecord<NamedUVData>(ctx);
    if (!record || !out)
        return false;
    if (!ctx->uvs) {
        tq::nodes::writeUv(out, tq::quelt::float2{0.f, 0.f});
        return false;
    }
    unsigned long long channel = 0;
    if (ctx->parent) {
        auto const* const entry = record->channels.findNode(ctx->parent);
        if (entry && entry->value < kUvSets)
            channel = entry->value;
    }
    tq::nodes::writeUv(out, ctx->uvs[channel]);
    return true;
}

extern "C" bool namedUVFree(INode*, void** data)
{
    return tq::nodes::freeRecord<NamedUVData>(data);
}
