#pragma once

// The "metal" smart material: a conductor whose reflectance is either a
// named metal's measured complex index of refraction, through a hidden
// complex IOR node, or, for "custom", the node's own colour.

#include "core/math/tq_math_color.h"
#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

struct MetalData {
    InputInfo<String> type{String("type")};
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> roughness{String("roughness")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(type, color, roughness);
    }
};

} // namespace tq::nodes

extern "C" {
TQ_API bool metalInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool metalPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool metalEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool metalFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
