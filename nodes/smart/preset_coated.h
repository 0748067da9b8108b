#pragma once

// The "plastic" and "ceramic" smart materials: a rough conductor base that
// reflects the node's colour, under a clear layer whose index of refraction
// follows the specularity and whose roughness is half the node's.

#include "core/math/tq_math_color.h"
#include "core/tq_export.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::nodes {

struct PlasticData {
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> roughness{String("roughness")};
    InputInfo<double> specularity{String("specularity")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color, roughness, specularity);
    }
};

// The same inputs as plastic, bound and snapshotted with the specularity
// first: a node failing on both reports the specularity.
struct CeramicData {
    InputInfo<math::Rgbad> color{String("color")};
    InputInfo<double> specularity{String("specularity")};
    InputInfo<double> roughness{String("roughness")};
    SmartOutNode outNode;

    template <class F>
    bool inputs(F each)
    {
        return each(color, specularity, roughness);
    }
};

} // namespace tq::nodes

extern "C" {
TQ_API bool plasticInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool plasticPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool plasticEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool plasticFree(tq::quelt_sdk::interfaces::INode* node, void** data);

TQ_API bool ceramicInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool ceramicPrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool ceramicEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool ceramicFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
