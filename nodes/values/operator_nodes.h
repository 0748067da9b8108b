#pragma once

// The maths nodes "scalarOp" and "vectorOp": valueA on the left and valueB
// on the right of an operation named by text, over reals or over
// three-component vectors. The name is resolved once per Prep; Eval reads
// the operands and dispatches on the resolved operation. Neither guards its
// arithmetic: a division by zero or a power of a negative base gives the
// infinities and NaNs of IEEE doubles.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool scalarOpInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool scalarOpPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool scalarOpEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool scalarOpFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool vectorOpInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool vectorOpPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool vectorOpEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool vectorOpFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
