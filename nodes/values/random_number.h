#pragma once

// The maths node "randomNumber": a real drawn uniformly between mean -
// deviation and mean + deviation. A negative seed draws from the instance's
// hash, so one instance always gets the same value; a seed of 0 or more
// hands each evaluation after a Prep the next generator seed, starting at
// the seed, through one atomic counter shared by the render threads.

#include "core/tq_export.h"
#include "quelt_sdk/interfaces/fwd.h"

extern "C" {
TQ_API bool randomNumberInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool randomNumberPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool randomNumberEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool randomNumberFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
