#pragma once

// Two maths nodes over a value and a range: "number" offers the value held
// within [min, max], its place in the range and its text; "percent" offers
// the place of the value in the range and the value's own text. Neither
// guards an empty range: equal bounds give an infinity or a NaN.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool numberInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool numberPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool numberEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool numberFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool percentInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool percentPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool percentEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool percentFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
