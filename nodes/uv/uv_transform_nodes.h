#pragma once

// The UV transform node types. "texform" repeats, offsets, rotates, flips,
// mirrors, staggers and wraps a texture coordinate in one of three
// conventions (standard, decal, usd); "mayaTexform" derives its definition
// from it but computes on its own: a placement frame (coverage, frame
// translation and rotation) comes first, and a point outside the frame
// answers a fixed marker coordinate. The two share no code or state.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool texformInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool texformPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool texformEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool texformFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool mayaTexformInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool mayaTexformPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool mayaTexformEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool mayaTexformFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
