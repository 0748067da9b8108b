#pragma once

// The maths node "invert": one minus a scalar or a vector, taken in a chosen
// colour space so that a colour inverts as it looks there. A vector's fourth
// component (its alpha) passes unchanged.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool invertInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool invertPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool invertEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool invertFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
