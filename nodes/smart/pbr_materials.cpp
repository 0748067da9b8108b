// The pbr material's materials: a conductor for the metallic or specular
// part, a subsurface lobe for scattering and a diffuse base, the two latter
// under one dielectric coat whose strength and gloss follow the specularity
// or the channel textures, with the normal chain, an optional colour
// transform and the ambient occlusion multiplied into the colours.

#include "core/math/tq_math_color.h"
#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/pbr_network.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

// The coat's weight, roughness and index over specularity s: a full,
// smooth, high-index coat at 1, a faint rough one at index 1 at 0.
constexpr double kCoatOpacityPerSpecularity = 75.0;
constexpr double kCoatOpacityBase = 25.0;
constexpr double kCoatRoughnessBase = 45.0;
constexpr double kCoatIorBase = 1.0;
constexpr double kFullPercent = 100.0;
// A conductor with no roughness texture is left quite rough.
constexpr double kMetalRoughness = 75.0;
// A height image bends the normal half as much as a normal map.
constexpr double kHeightStrengthScale = 0.5;
constexpr double kSubsurfaceScale = 0.1;

char const* const kRgbXformInputs[] = {"invert", "hue", "saturation", "brightness", "contrast", "min", "max"};

// The output of a channel's node, empty (and so disconnecting) for none.
Output out(Node const& node, char const* name)
{
    return node.isNull() ? Output() : node.output(String(name));
}

Input at(Node node, char const* name)
{
    return node[String(name)];
}

struct Channels {
    explicit Channels(PbrChannelNodes const& nodes) : n(nodes) {}
    Node const& operator[](unsigned channel) const { return n[channel]; }
    bool has(unsigned channel) const { return !n[channel].isNull(); }
    PbrChannelNodes n;
};

// The first of normal, bump and height that the set has bends the normal;
// the others are left as they are.
Node normalSource(PbrInputs const& in, Channels const& c)
{
    if (c.has(PbrNormal)) {
        Node normal = c[PbrNormal];
        assignInput(at(normal, "normal"), in.normal);
        at(normal, "flipRed").setBool(in.normalFlipRed);
        at(normal, "flipGreen").setBool(in.normalFlipGreen);
        at(normal, "strength").setReal(in.normalStrength);
        return normal;
    }
    if (c.has(PbrBump)) {
        Node bump = c[PbrBump];
        assignInput(at(bump, "normal"), in.normal);
        at(bump, "strength").setReal(in.normalStrength * kHeightStrengthScale);
        return bump;
    }
    if (c.has(PbrDisplacement)) {
        Node height = c[PbrDisplacement];
        at(height, "strength").setReal(in.normalStrength * kHeightStrengthScale);
        return height;
    }
    return Node();
}

void setBorders(PbrInputs const& in, Channels const& c)
{
    assignInput(at(c[PbrColor], "borderColor"), in.borderColor);
    assignInput(at(c[PbrColor], "variation"), in.variation);
    assignInput(at(c[PbrAo], "borderColor"), in.borderColor);
    for (unsigned channel : {PbrOpacity, PbrMetallic, PbrRoughness})
        at(c[channel], "borderColor").setRgba(math::Rgbad::grey);
}

// The colour the materials take through the user's colour transform, when
// one is held: a hidden copy of its settings over the colour texture.
Node transformedColour(PbrInputs const& in, Node const& colour)
{
    Node const held = in.self["rgbXform"].asNode(false, nullptr);
    if (!held.isTypeOf(String("rgbXform")))
        return colour;
    Node transform = hiddenNode(in.scene, in.self, "_rgbXform", "rgbXform");
    Output const source = out(colour, "outColor");
    Input map = at(transform, "map");
    map.setRgba(source.asRgba(nullptr));
    map |= source;
    for (char const* name : kRgbXformInputs)
        assignInput(at(transform, name), held[String(name)]);
    return transform;
}

// The base multiplied by the occlusion, in a colour blend whose first
// element is the occlusion and second the base; elements a user added past
// the second stay.
Node occluded(PbrInputs const& in, char const* suffix, Node const& ao, Node const& base)
{
    if (ao.isNull() || base.isNull())
        return base;
    Node blend = hiddenNode(in.scene, in.self, suffix, "colorBlend");
    Input colors = at(blend, "colors");
    growElements(colors, 2);
    Input occlusion = colors[0ULL];
    occlusion["blendMode"].setString("multiply");
    Input occlusionColour = occlusion["color"];
    occlusionColour.setRgba(math::Rgbad::white);
    occlusionColour |= out(ao, "outColor");
    colors[1ULL]["color"] |= out(base, "outColor");
    return blend;
}

void setCoat(Node layer, PbrInputs const& in, Channels const& c, bool specularGlossiness)
{
    double const s = in.specularity;
    // The index must stay in [1, 2] whatever specularity says; the weight
    // and roughness take it as it is and meet the layer's own limits.
    double const unit = std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 1.0);
    at(layer, "anisotropy") |= out(c[PbrAniso], "outAverage");
    at(layer, "rotation") |= out(c[PbrAnisoRotation], "outAverage");
    at(layer, "mediumOpacity").setString("inherit");
    at(layer, "transmittance").setRgba(math::Rgbad::white);
    Input opacity = at(layer, "surfaceOpacity");
    Input roughness = at(layer, "roughness");
    opacity.setReal(kCoatOpacityPerSpecularity * s + kCoatOpacityBase);
    roughness.setReal(kCoatRoughnessBase - kCoatRoughnessBase * s);
    at(layer, "ior").setReal(kCoatIorBase + unit);
    at(layer, "multiScattering").setBool(false);
    if (specularGlossiness && c.has(PbrSpecular) && c.has(PbrGlossiness)) {
        opacity.setReal(kFullPercent);
        opacity |= out(c[PbrSpecular], "outAlpha");
        roughness |= out(c[PbrGlossiness], "outAverageInv");
    } else if (!specularGlossiness && c.has(PbrRoughness)) {
        // Metal shows no coat: the coat thins where the metallic mask is.
        opacity.setReal(kFullPercent);
        opacity |= out(c[PbrMetallic], "outAlphaInv");
        roughness |= out(c[PbrRoughness], "outAverage");
    } else {
        opacity.disconnect();
        roughness.disconnect();
    }
}

void setMetal(Node metal, Channels const& c, bool specularGlossiness, Node const& aoColour, Node const& aoSpecular)
{
    Input roughness = at(metal, "roughness");
    Input reflectance = at(metal, "reflectance");
    roughness.setReal(kMetalRoughness);
    at(metal, "anisotropy") |= out(c[PbrAniso], "outAverage");
    at(metal, "rotation") |= out(c[PbrAnisoRotation], "outAverage");
    if (specularGlossiness && c.has(PbrGlossiness) && c.has(PbrSpecular)) {
        roughness |= out(c[PbrGlossiness], "outAverageInv");
        reflectance |= out(aoSpecular, "outColor");
    } else if (!specularGlossiness && c.has(PbrRoughness) && c.has(PbrColor)) {
        roughness |= out(c[PbrRoughness], "outAverage");
        reflectance |= out(aoColour, "outColor");
    } else {
        roughness.disconnect();
        reflectance.disconnect();
    }
}

} // namespace

PbrMaterials makePbrMaterials(PbrInputs const& in, PbrChannelNodes const& nodes)
{
    Channels c(nodes);
    PbrMaterials m;
    // Without a metallic image, a glossiness image means the set was made
    // for the specular workflow.
    m.specularGlossiness = !c.has(PbrMetallic) && c.has(PbrGlossiness);
    if ((c.has(PbrColor) && c.has(PbrRoughness)) || (c.has(PbrGlossiness) && c.has(PbrSpecular)))
        m.metallic = hiddenNode(in.scene, in.self, "_metallicMat", "conductor");
    if (c.has(PbrScattering))
        m.subsurface = hiddenNode(in.scene, in.self, "_subsurfaceMat", "subsurface");
    m.plastic = hiddenNode(in.scene, in.self, "_plasticMat", "orenNayar");
    m.layer = hiddenNode(in.scene, in.self, "_specularLayer", "layer");

    m.normalSource = normalSource(in, c);
    setBorders(in, c);
    c.n[PbrColor] = transformedColour(in, c[PbrColor]);
    Node const aoColour = occluded(in, "_blendColorAO", c[PbrAo], c[PbrColor]);
    Node const aoSpecular = occluded(in, "_blendSpecularAO", c[PbrAo], c[PbrSpecular]);

    setCoat(m.layer, in, c, m.specularGlossiness);
    if (!m.metallic.isNull())
        setMetal(m.metallic, c, m.specularGlossiness, aoColour, aoSpecular);
    if (!m.subsurface.isNull()) {
        at(m.subsurface, "layer").setNode(m.layer);
        at(m.subsurface, "color") |= out(aoColour, "outColor");
        at(m.subsurface, "radius").setRgba(math::Rgbad::white);
        at(m.subsurface, "scale").setReal(kSubsurfaceScale);
        at(m.subsurface, "anisotropy").setReal(0.0);
    }
    at(m.plastic, "layer").setNode(m.layer);
    at(m.plastic, "gd").setReal(0.0);
    at(m.plastic, "reflectance") |= out(aoColour, "outColor");
    return m;
}

} // namespace tq::nodes
