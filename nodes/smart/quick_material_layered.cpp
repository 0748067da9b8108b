// The plastic and ceramic networks: an unordered blend of a subsurface lobe
// and a base material, both under one shared coating layer. The quick colour
// tints the base and the scattering, the specularity sets the coat's index,
// the roughness its roughness, and the translucence how much of the surface
// scatters below itself and how far.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

constexpr unsigned long long kLayeredElements = 2;
constexpr unsigned long long kSubsurfaceElement = 0;
constexpr unsigned long long kBaseElement = 1;
constexpr double kPercent = 100.0;
// The coat's index at specularity 0; the look's slope takes it up from there.
constexpr double kCoatIorAtZero = 1.2;
// The coat is half as rough as the quick roughness says.
constexpr double kCoatRoughnessShare = 0.5;

// Where the two looks differ; everything else is shared.
struct LayeredLook {
    char const* baseType;
    char const* baseFixedInput; // the base's own roughness, held constant
    double baseFixedValue;
    double coatIorSlope;        // per unit of specularity
    double scatterScale;        // per unit of (unclamped) translucence
    bool anisotropyFollowsTranslucence;
    double fixedAnisotropy;
};

// Plastic: a diffuse base, and scattering that turns from forward to
// backward as the material grows more translucent.
constexpr LayeredLook kPlastic{"orenNayar", "gd", 50.0, 0.25, 10.0, true, 0.0};
// Ceramic: a rough metallic base and a short, slightly backward scattering.
constexpr LayeredLook kCeramic{"conductor", "roughness", 90.0, 0.3, 0.5, false, -0.5};

void setMaterial(Input element, Node const& material, double opacity)
{
    element[String("material")].setNode(material);
    setOwned(element[String("opacity")], opacity);
}

void buildLayered(QuickFrame& frame, LayeredLook const& look)
{
    Node blend = frame.rootNode("", "blendMaterial");
    Node subsurface = frame.hidden("_sss", "subsurface");
    Node base = frame.hidden("_base", look.baseType);
    Node layer = frame.hidden("_layer", "layer");

    double const t = frame.translucenceValue;
    Input materials = unorderedMaterials(blend, kLayeredElements);
    if (Input element = elementOf(materials, kSubsurfaceElement))
        setMaterial(element, subsurface, kPercent * t);
    if (Input element = elementOf(materials, kBaseElement))
        setMaterial(element, base, kPercent);

    setOwned(layer[String("ior")], kCoatIorAtZero + look.coatIorSlope * frame.specularityValue);
    // A connected roughness drives the coat unhalved; the halved number is
    // what it holds once the connection goes.
    Input coatRoughness = layer[String("roughness")];
    coatRoughness.setReal(kCoatRoughnessShare * frame.roughnessValue);
    coatRoughness |= frame.roughness.output();

    base[String("layer")].setNode(layer);
    mirror(base[String("reflectance")], frame.color);
    setOwned(base[String(look.baseFixedInput)], look.baseFixedValue);

    subsurface[String("layer")].setNode(layer);
    mirror(subsurface[String("color")], frame.color);
    mirror(subsurface[String("radius")], frame.color);
    // The scale alone takes the translucence beyond 1: past the slider the
    // weight is full, but the light still goes farther.
    double const u = frame.translucence.asReal(true, nullptr);
    setOwned(subsurface[String("scale")], look.scatterScale * u);
    setOwned(subsurface[String("anisotropy")], look.anisotropyFollowsTranslucence ? 1.0 - (t + t) : look.fixedAnisotropy);
}

} // namespace

void buildPlastic(QuickFrame& frame)
{
    buildLayered(frame, kPlastic);
}

void buildCeramic(QuickFrame& frame)
{
    buildLayered(frame, kCeramic);
}

} // namespace tq::nodes
