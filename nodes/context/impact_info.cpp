// "impactInfo": the tangent frame of the point being shaded and the
// bounding box of its geometry.

#include "nodes/context/context_nodes.h"
#include "nodes/core/records.h"

namespace {

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::OutputInfo;
using tq::quelt_sdk::interfaces::INode;

struct ImpactInfo {
    OutputInfo tangentFrame{tq::String("tangentFrame")};
    OutputInfo bboxMin{tq::String("bboxMin")};
    OutputInfo bboxMax{tq::String("bboxMax")};
};

void widen(double* out, float const* in, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<double>(in[i]);
}

} // namespace

extern "C" bool impactInfoInit(INode* node, void** data)
{
    ImpactInfo* const record = tq::nodes::initRecord<ImpactInfo>(node, data);
    return record && tq::nodes::bindOutputs(node, record->tangentFrame, record->bboxMin, record->bboxMax);
}

extern "C" bool impactInfoPrep(INode* node, void* data)
{
    return tq::nodes::checkPrep(node, data);
}

// The frame's rows (tangent, bitangent, normal) as nine doubles, a box
// corner as three; any other output two zeros. A context without a hit
// holds the identity frame and a box at the origin.
extern "C" bool impactInfoEval(EvalCtx* ctx, void* out)
{
    ImpactInfo const* const record = tq::nodes::evalRecord<ImpactInfo>(ctx);
    if (!record || !out)
        return false;
    double* const value = static_cast<double*>(out);
    if (tq::nodes::asks(ctx, record->tangentFrame))
        widen(value, ctx->tangentFrame.m, 9);
    else if (tq::nodes::asks(ctx, record->bboxMin))
        widen(value, ctx->bbox.min.data(), 3);
    else if (tq::nodes::asks(ctx, record->bboxMax))
        widen(value, ctx->bbox.max.data(), 3);
    else
        value[0] = value[1] = 0.0;
    return true;
}

extern "C" bool impactInfoFree(INode*, void** data)
{
    return tq::nodes::freeRecord<ImpactInfo>(data);
}
