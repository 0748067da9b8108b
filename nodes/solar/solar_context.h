#pragma once

// The procedures of the solar context types ("sun", "skyDome" and their
// abstract base "solarContext"): Prep turns the date, time, place and north
// turn, or the override nodes, into the sun angles, the sun frame and the
// place's UTC offset; Eval hands out what the last Prep computed.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool solarContextInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool solarContextPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool solarContextEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool solarContextFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
