#pragma once

// The colour operators of the core node library, texture types that work on
// colours other nodes give them: "colorBlend" stacks layers of colours with
// their opacities and blend modes, "colorRamp" maps a value to a colour
// through sorted colour stops, and "rgbXform" adjusts hue, saturation,
// brightness and contrast, inverts and clamps, in the colour space of the
// image it is fed.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool colorBlendInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool colorBlendPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool colorBlendEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool colorBlendFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool colorRampInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool colorRampPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool colorRampEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool colorRampFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool rgbXformInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool rgbXformPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool rgbXformEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool rgbXformFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}

namespace tq::nodes {

// colorBlendEval without its hold of the floating-point environment, for a
// caller that holds it already or measures what the hold costs.
bool colorBlendEvalUnheld(quelt_sdk::EvalCtx* ctx, void* out);

} // namespace tq::nodes
