#pragma once

// The quick material: one node whose "type" picks one of ten looks (diffuse,
// metal, plastic, ceramic, glass, gem, architectural glass, liquid, emitter,
// leaf), each set by a few inputs. Prep builds, or finds again by name and
// updates, the hidden network of that look in the node's scene; "outNode"
// names its root and "outColor" answers the quick colour.

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "nodes/core/records.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// The record a quick node keeps in its data slot. Init binds the four input
// records and both outputs; each Prep snapshots the inputs and stores the
// id of the root it built; Eval serves the two outputs from it.
struct QuickMaterialData {
    InputInfo<String> type{String("type")};
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> roughness{String("roughness")};
    InputInfo<double> specularity{String("specularity")};
    OutputInfo outNode{String("outNode")};
    OutputInfo outColor{String("outColor")};
    // The id of the hidden root the last Prep that got past its checks left;
    // empty before that, and kept by a later Init.
    String rootName;
};

// The ray-intersection priority a quick material of that type takes when
// its type is set: the liquids above the glasses above everything else, so
// that a liquid in a glass wins their shared faces.
int quickTypePriority(String const& type);

} // namespace tq::nodes

extern "C" {
TQ_API bool quickMaterialInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool quickMaterialPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool quickMaterialEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool quickMaterialFree(tq::quelt_sdk::interfaces::INode* node, void** data);
// Sets "priority" from the stored type text whenever "type" changes; the
// node ignores the result, which is always true.
TQ_API bool quickMaterialChanged(tq::quelt_sdk::interfaces::IInput* input);
}
