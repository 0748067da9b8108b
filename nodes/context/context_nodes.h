#pragma once

// The context node types "defaultUVs", "namedUV" and "impactInfo": the
// render preparation connects texture inputs to them, and their Eval
// procedures answer from the evaluation context (the UV sets of the hit, the
// set a named channel maps to on the hit instance, the hit's frame and box).

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool defaultUVsInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool defaultUVsPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool defaultUVsEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool defaultUVsFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool namedUVInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool namedUVPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool namedUVEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool namedUVFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool impactInfoInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool impactInfoPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool impactInfoEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool impactInfoFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
