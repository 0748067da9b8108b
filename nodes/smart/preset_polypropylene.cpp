/*
 * Builds a chain of three hidden nodes at each Prep: a dielectric base that holds a layer, which
 * holds a scattering medium. The bound inputs are snapshotted first, but the builder reads its
 * values from the node itself, not from the record. Only the base's id is stored as the root.
 */
#include "nodes/smart/preset_polypropylene.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"

namespace tq::nodes {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;

// Shared by layer and base, so light meets no step in index between them.
constexpr double kIor = 1.49;
constexpr double kRoughnessShare = 0.5;
// A fully transparent sample scatters almost straight through. Unclamped:
// what a scattering medium makes of an anisotropy beyond ±1 is its own.
constexpr double kAnisotropyPerTransparency = 0.995;
constexpr double kAlbedo = 1.0;
// The colour lives in the layer's medium; the base adds no absorption.
constexpr double kBaseDepth = 0.0;

void buildPolypropylene(Node self, SmartOutNode& outNode)
{
    double const t = evaluatedReal(self["transparency"]);
    quelt_sdk::Scene const scene = self.scene(true);
    Node base = hiddenNode(scene, self, "_base", "dielectric");
    Node layer = hiddenNode(scene, self, "_layer", "layer");
    Node sss = hiddenNode(scene, self, "_sss", "scattering");
    Input const roughness = self["roughness"];

    copyInputs(self, base);
    assignScaled(layer["roughness"], roughness, kRoughnessShare);
    layer["transmittance"].setRgba(math::Rgbad::white);
    layer["ior"].setReal(kIor);
    layer["scattering"].setNode(sss);
    assignInput(sss["color"], self["color"]);
    // A transparency of 0 gives 0, which scatters evenly; 0.5 gives 0.4975. It is one value per
    // Prep, so a texture on the transparency does not vary it across the surface.
    sss["anisotropy"].setReal(kAnisotropyPerTransparency * t);
    sss["albedo"].setReal(kAlbedo);
    // Must follow the copy, whose roughness it replaces: a node value of 40 is stored as 20, as in
    // the layer.
    assignScaled(base["roughness"], roughness, kRoughnessShare);
    base["transmittance"].setRgba(math::Rgbad::white);
    base["ior"].setReal(kIor);
    base["layer"].setNode(layer);
    base["depth"].setReal(kBaseDepth);

    outNode.rootId = base.id();
    // Prepared only after the links and values of all three nodes are set.
    base.nodePrep();
    layer.nodePrep();
    sss.nodePrep();
}

} // namespace

} // namespace tq::nodes

using tq::nodes::PolypropyleneData;

extern "C" TQ_API bool polypropyleneInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<PolypropyleneData>(node, data);
}

extern "C" TQ_API bool polypropylenePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<PolypropyleneData>(node, data, tq::nodes::buildPolypropylene);
}

extern "C" TQ_API bool polypropyleneEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<PolypropyleneData>(ctx, out);
}

extern "C" TQ_API bool polypropyleneFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<PolypropyleneData>(data);
}
