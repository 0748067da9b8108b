#include "nodes/smart/preset_metal.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

constexpr double kMaxRoughness = 100.0; // percent
// The conductor's microfacet roughness for the node's percentage.
constexpr double kConductorRoughnessShare = 0.5;
// The one type that takes the node's colour; every other text names a
// medium of the complex IOR node's tables and reaches it unchanged.
constexpr char const* kCustom = "custom";

void buildMetal(Node self, SmartOutNode& outNode)
{
    quelt_sdk::Scene const scene = self.scene(true);
    Input const type = self["type"];
    Input const roughness = self["roughness"];
    // Named "_custom" whatever the type: it is the root either way.
    Node conductor = hiddenNode(scene, self, "_custom", "conductor");
    copyInputs(self, conductor);
    Input conductorRoughness = conductor["roughness"];
    assignInput(conductorRoughness, roughness);
    conductorRoughness.setReal(kConductorRoughnessShare * clampedOrZero(evaluatedReal(roughness), kMaxRoughness));

    Input reflectance = conductor["reflectance"];
    // Only the stored text counts: a connection to the type is not followed.
    if (type.asString(false, nullptr) != kCustom) {
        Node ior = hiddenNode(scene, self, "_ior", "complexIor");
        ior["type"].set(type);
        // The renderer takes the metal's n and k through the connection;
        // the colour stored is what the complex IOR showed before this Prep.
        Output const colour = ior.output(String("outColor"));
        reflectance.setRgba(colour.asRgba(nullptr));
        reflectance.connect(colour);
        outNode.rootId = conductor.id();
        ior.nodePrep();
        conductor.nodePrep();
        return;
    }
    assignInput(reflectance, self["color"]);
    outNode.rootId = conductor.id();
    conductor.nodePrep();
}

} // namespace

} // namespace tq::nodes

using tq::nodes::MetalData;

extern "C" TQ_API bool metalInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<MetalData>(node, data);
}

extern "C" TQ_API bool metalPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<MetalData>(node, data, tq::nodes::buildMetal);
}

extern "C" TQ_API bool metalEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<MetalData>(ctx, out);
}

extern "C" TQ_API bool metalFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<MetalData>(data);
}
