#pragma once

// The "carPaint" smart material: a base colour, a metallic amount, a clear
// coat and a candy tint, with optional metal flakes, orange peel and
// scratches, which Prep turns into two clear-coated conductors (the paint and
// the flakes) mixed by a blend, fed by the textures of the effects in use.

#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"

namespace tq::nodes {

// Car paint reads its inputs through the node itself: only "outNode" is
// bound, and the id of the hidden blend is what Eval hands out.
struct CarPaintData {
    quelt_sdk::OutputInfo outNode{String("outNode")};
    // Empty before the first Prep and while one builds.
    String outNodeValue;
};

} // namespace tq::nodes

extern "C" {
TQ_API bool carPaintInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool carPaintPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool carPaintEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool carPaintFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
