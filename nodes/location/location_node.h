#pragma once

// The "location" node: a place on Earth, as latitude and longitude in
// degrees (or one of the city presets, which set them), and its
// standard-time offset from UTC on "outUtcOffset". The offset is looked up
// once per Prep; Eval hands out that value whatever the context.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool locationInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool locationPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool locationEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool locationFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
