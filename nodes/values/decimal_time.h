#pragma once

// The maths node "decimalTime": a time of day in decimal hours split into
// whole hours, minutes and seconds (12.5 is 12 h 30 min 0 s). The split is
// made once per Prep, a connected time evaluated there without a context;
// Eval only hands the three results out.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool decimalTimeInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool decimalTimePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool decimalTimeEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool decimalTimeFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
