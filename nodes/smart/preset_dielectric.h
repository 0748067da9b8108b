#pragma once

// The "glass" and "water" smart materials: one clear dielectric whose
// transmittance is the node's colour, matched at a depth of the preset's.

#include "core/math/tq_math_color.h"
#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

struct GlassData {
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> roughness{String("roughness")};
    InputInfo<double> ior{String("ior")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color, roughness, ior);
    }
};

// Water's index of refraction reaches the dielectric through the copy of
// the shared inputs alone, so only the colour is bound.
struct WaterData {
    InputInfo<math::Rgbad> color{String("color")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color);
    }
};

} // namespace tq::nodes

extern "C" {
TQ_API bool glassInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool glassPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool glassEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool glassFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool waterInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool waterPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool waterEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool waterFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
