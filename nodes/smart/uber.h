#pragma once

// The "uber" smart material: a diffuse and metallic base, a specular coat,
// transmission, subsurface scattering, a thin tinted and scattering medium
// in the coat and a thin interference film, which Prep turns into an
// ordered blend of lobes under one shared sheet.

#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// Uber reads its inputs through the node itself: only "outNode" is bound.
struct UberData {
    SmartOutNode outNode;
};

} // namespace tq::nodes

extern "C" {
TQ_API bool uberInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool uberPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool uberEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool uberFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
