#pragma once

// The "polypropylene" smart material: a clear dielectric under a rough
// clear layer whose medium scatters light in the node's colour, the more
// forward the more transparent the node is.

#include "core/math/tq_math_color.h"
#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

// The roughness is read through the node itself, so it has no record.
struct PolypropyleneData {
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> transparency{String("transparency")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color, transparency);
    }
};

} // namespace tq::nodes

extern "C" {
TQ_API bool polypropyleneInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool polypropylenePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool polypropyleneEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool polypropyleneFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
