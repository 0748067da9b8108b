#pragma once

// The "principled" smart material: base, specular, transmission and
// subsurface settings that Prep turns into an ordered blend of a metallic
// conductor, a subsurface lobe, a transmissive dielectric and a diffuse
// Oren-Nayar base, all under one specular layer while specular is on.

#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// Principled reads its inputs through the node itself, so it binds no input
// record: only "outNode".
struct PrincipledData {
    SmartOutNode outNode;
};

} // namespace tq::nodes

extern "C" {
TQ_API bool principledInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool principledPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool principledEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool principledFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
