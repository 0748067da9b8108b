// The root of the pbr material's network: an ordered blend of the metallic,
// subsurface and diffuse materials, each over the next through its channel's
// mask, carrying the pbr node's own material inputs, prepared with every
// node it depends on.

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/pbr_network.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

constexpr unsigned long long kElements = 3;
constexpr unsigned long long kMetalElement = 0;
constexpr unsigned long long kSubsurfaceElement = 1;
constexpr unsigned long long kDiffuseElement = 2;
constexpr double kFullPercent = 100.0;

// An element holds the material over the mask's alpha, or nothing at all.
void fillElement(Input element, Node const& material, Node const& mask)
{
    Input opacity = element["opacity"];
    if (material.isNull() || mask.isNull()) {
        element["material"].setNode(Node());
        opacity.setReal(0.0);
        opacity.disconnect();
        return;
    }
    element["material"].setNode(material);
    opacity |= mask.output(String("outAlpha"));
}

// The pbr node's own opacity wins while a texture drives it; otherwise the
// set's opacity image does, and without one the value copied stays.
void setOpacity(PbrInputs const& in, Node root, Node opacityTexture)
{
    if (!opacityTexture.isNull())
        opacityTexture["strictAlpha"].setBool(false);
    Input rootOpacity = root["opacity"];
    if (!in.opacity.output().isNull() && !in.opacity.outputDisabled())
        assignInput(rootOpacity, in.opacity);
    else if (!opacityTexture.isNull())
        rootOpacity |= opacityTexture.output(String("outAlpha"));
    else
        rootOpacity.disconnect();
}

} // namespace

void assemblePbrBlend(PbrInputs const& in, PbrChannelNodes const& channels, PbrMaterials const& m, Pbr& pbr)
{
    Node root = hiddenNode(in.scene, in.self, "_blendMat", "blendMaterial");
    copyInputs(in.self, root);
    root["mixing"].setString("ordered");
    Input materials = root["materials"];
    // Rebuilt from scratch: no element of an earlier Prep survives.
    materials.clearInputs();
    growElements(materials, kElements);

    Node const& metalMask = m.specularGlossiness ? channels[PbrSpecular] : channels[PbrMetallic];
    fillElement(materials[kMetalElement], m.metallic, metalMask);
    fillElement(materials[kSubsurfaceElement], m.subsurface, channels[PbrScattering]);
    Input diffuse = materials[kDiffuseElement];
    diffuse["material"].setNode(m.plastic);
    diffuse["opacity"].setReal(kFullPercent);

    setOpacity(in, root, channels[PbrOpacity]);
    Output const normal = m.normalSource.isNull() ? Output() : m.normalSource.output(String("outNormal"));
    routeNormalToMaterials(root, normal);
    root["bevel"].setNode(in.self["bevel"].asNode(false, nullptr));

    pbr.rootNodeId = root.id();
    prepareUpstreamThenRoot(root.dependencies(true, false), root);
}

} // namespace tq::nodes
