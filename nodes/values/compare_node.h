#pragma once

// The maths node "compare": 1 when a relation between the reals a and b
// holds, else 0. The relation is named by text and resolved once per Prep;
// the comparisons are those of IEEE doubles, with no tolerance, so a NaN
// operand makes every relation fail.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool compareInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool comparePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool compareEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool compareFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
