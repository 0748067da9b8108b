#pragma once

// The "gratingFilter" node: a line grating in front of the lens aperture,
// which the lens-effect stage reads from "outBuffer" as a square 8-bit RGB
// mask (white passes all light) and turns by the node's "rotation" itself.
// Prep rebuilds the image from the node's inputs every time; Eval hands out
// a view of it that stays valid until the node's next Prep or Free.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool gratingFilterInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool gratingFilterPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool gratingFilterEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool gratingFilterFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
