#pragma once

// The "urethane" smart material: a smooth clear dielectric under a rough
// clear layer whose medium scatters light in the node's colour, brightened
// the more the more translucent the node is.

#include "core/math/tq_math_color.h"
#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// Bound and snapshotted in this order, not the declared one: the roughness
// is reported before the translucence.
struct UrethaneData {
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> roughness{String("roughness")};
    InputInfo<double> translucence{String("translucence")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color, roughness, translucence);
    }
};

// The scattering colour of a urethane of colour (r, g, b) and translucence
// t: the colour's hue and saturation, its value M raised towards 1 by
// t × (1 − luma) × (1 − M) × √M. Components below 0 count as 0. Alpha is 1.
TQ_API math::Rgbad urethaneScatteringColour(double r, double g, double b, double t);

} // namespace tq::nodes

extern "C" {
TQ_API bool urethaneInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool urethanePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool urethaneEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool urethaneFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
