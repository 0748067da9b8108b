#include "nodes/smart/preset_coated.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"

namespace tq::nodes {

namespace {

using quelt_sdk::Node;

constexpr double kMaxSpecularity = 1.0;
constexpr double kMaxRoughness = 100.0; // percent
// The coat is half as rough as the node says: the base below it carries the
// diffuse look.
constexpr double kLayerRoughnessShare = 0.5;

struct CoatedPreset {
    // The base's fixed roughness, in percent: near-diffuse under the coat.
    double baseRoughness;
    // The coat's index of refraction at specularity 0, and what a
    // specularity of 1 adds to it.
    double iorAtNone;
    double iorSpan;
};

constexpr CoatedPreset kPlastic{100.0, 1.05, 0.35};
constexpr CoatedPreset kCeramic{92.5, 1.35, 0.2};

// The base's roughness keeps the connection the copy of the shared inputs
// gave it while its value is replaced by the preset's; specularity and
// roughness reach the coat as values read once per Prep, never connected.
void buildCoated(Node self, SmartOutNode& outNode, CoatedPreset const& preset)
{
    quelt_sdk::Scene const scene = self.scene(true);
    Node base = hiddenNode(scene, self, "_base", "conductor");
    Node layer = hiddenNode(scene, self, "_layer", "layer");
    copyInputs(self, base);
    base["layer"].setNode(layer);
    assignInput(base["reflectance"], self["color"]);
    base["roughness"].setReal(preset.baseRoughness);

    double const s = clampedOrZero(evaluatedReal(self["specularity"]), kMaxSpecularity);
    layer["ior"].setReal(preset.iorAtNone + preset.iorSpan * s);
    double const r = clampedOrZero(evaluatedReal(self["roughness"]), kMaxRoughness);
    layer["roughness"].setReal(kLayerRoughnessShare * r);

    outNode.rootId = base.id();
    base.nodePrep();
    layer.nodePrep();
}

void buildPlastic(Node self, SmartOutNode& outNode)
{
    buildCoated(self, outNode, kPlastic);
}

void buildCeramic(Node self, SmartOutNode& outNode)
{
    buildCoated(self, outNode, kCeramic);
}

} // namespace

} // namespace tq::nodes

using tq::nodes::CeramicData;
using tq::nodes::PlasticData;

extern "C" TQ_API bool plasticInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<PlasticData>(node, data);
}

extern "C" TQ_API bool plasticPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<PlasticData>(node, data, tq::nodes::buildPlastic);
}

extern "C" TQ_API bool plasticEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<PlasticData>(ctx, out);
}

extern "C" TQ_API bool plasticFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<PlasticData>(data);
}

extern "C" TQ_API bool ceramicInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<CeramicData>(node, data);
}

extern "C" TQ_API bool ceramicPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<CeramicData>(node, data, tq::nodes::buildCeramic);
}

extern "C" TQ_API bool ceramicEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<CeramicData>(ctx, out);
}

extern "C" TQ_API bool ceramicFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<CeramicData>(data);
}
