// A "pbr" material names one texture of a set and finds the others by their
// file names; "principled" and "uber" have no file inputs and expect texture
// nodes on the children of their "base", "specular", "transmission" and
// "subsurface" objects. Converting one into the other makes those texture
// nodes, one per channel file, and wires them in with a few values derived
// from the pbr node's settings.
//
// Every change goes through the ordinary node and input operations, so it
// falls into the conversion's event and undo groups. Three properties of
// connecting carry the wiring: connecting to an empty output disconnects,
// connecting to the output already connected changes nothing, and a refused
// connection is logged and leaves the input as it was.

#include "quelt_sdk/scene/clone_remove/pbr_convert.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/scene/clone_remove/input_rewrite.h"

#include <algorithm>

namespace tq::quelt_sdk::impl {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

// The texture nodes, one per row of the channel table, in table order.
enum Row {
    OpacityTex,
    ColorTex,
    RoughnessTex,
    MetallicTex,
    MetallicInvTex,
    SpecularTex,
    GlossinessInvTex,
    AnisoTex,
    AnisoRotationTex,
    BumpTex,
    NormalTex,
    DisplacementTex,
    ScatteringTex,
    AoTex,
    RowCount
};

struct Channel {
    String PbrChannelFiles::*file;
    char const* suffix;
    char const* type;
};

// The metallic file feeds two nodes, the second inverted into a specular
// weight; the displacement file becomes a bump map, not a displacement.
Channel const kChannels[RowCount] = {
    {&PbrChannelFiles::opacity, "_opacityTex", "fileTexture"},
    {&PbrChannelFiles::color, "_colorTex", "fileTexture"},
    {&PbrChannelFiles::roughness, "_roughnessTex", "fileTexture"},
    {&PbrChannelFiles::metallic, "_metallicTex", "fileTexture"},
    {&PbrChannelFiles::metallic, "_metallicInvTex", "fileTexture"},
    {&PbrChannelFiles::specular, "_specularTex", "fileTexture"},
    {&PbrChannelFiles::glossiness, "_glossinessInvTex", "fileTexture"},
    {&PbrChannelFiles::aniso, "_anisoTex", "fileTexture"},
    {&PbrChannelFiles::anisoRotation, "_anisoRotationTex", "fileTexture"},
    {&PbrChannelFiles::bump, "_bumpTex", "bumpMap"},
    {&PbrChannelFiles::normal, "_normalTex", "normalMap"},
    {&PbrChannelFiles::displacement, "_displacementTex", "bumpMap"},
    {&PbrChannelFiles::scattering, "_scatteringTex", "fileTexture"},
    {&PbrChannelFiles::ao, "_aoTex", "fileTexture"},
};

// What the conversion takes from the pbr node, read once before anything changes.
struct PbrSettings {
    math::Rgbad borderColor;
    Output borderColorSource;
    String interpolation;
    double opacity = 1.0;
    Output opacitySource;
    Output uvSource;
    double specularity = 0.5;
    bool normalFlipGreen = false;
    double normalStrength = 1.0;
};

PbrSettings readSettings(Node const& pbr)
{
    PbrSettings s;
    s.borderColor = pbr["borderColor"].asRgba(true);
    s.borderColorSource = pbr["borderColor"].output();
    s.interpolation = pbr["interpolation"].asString(false);
    s.opacity = pbr["opacity"].asReal(true);
    s.opacitySource = pbr["opacity"].output();
    s.uvSource = pbr["uvCoord"].output();
    s.specularity = pbr["specularity"].asReal(true);
    s.normalFlipGreen = pbr["normalFlipGreen"].asBool(false);
    s.normalStrength = pbr["normalStrength"].asReal(true);
    return s;
}

bool isDisneyMaterial(Node const& node)
{
    StringVector types;
    types.push_back(String("principled"));
    types.push_back(String("uber"));
    return node.isTypeOf(types);
}

// An empty node answers with an empty output, which disconnects the input
// it is connected to.
Output outputOf(Node const& node, char const* name)
{
    return node.isNull() ? Output() : node.output(String(name));
}

} // namespace

void pbrToDisney(interfaces::IScene* scene, Node pbr, Node target)
{
    if (!pbr.isTypeOf(String("pbr")) || !isDisneyMaterial(target))
        return;
    tq::Path const path(pbr.asPath(), true);
    if (!path.isFile())
        return;
    PbrChannelFiles const files = pbrChannelFiles(path.canonical());
    if (files.resolved == 0)
        return;
    pbrToDisney(scene, pbr, target, files);
}

void pbrToDisney(interfaces::IScene* scene, Node pbr, Node target, PbrChannelFiles const& files)
{
    if (!pbr.isTypeOf(String("pbr")) || !isDisneyMaterial(target))
        return;

    String const prefix = target.id();
    bool const uber = target.isTypeOf(String("uber"));
    PbrSettings const s = readSettings(pbr);

    Node tex[RowCount];
    for (int row = 0; row < RowCount; ++row) {
        String const file = files.*(kChannels[row].file);
        if (file.isEmpty())
            continue;
        Node node = findOrCreateNode(scene, prefix + kChannels[row].suffix, String(kChannels[row].type));
        if (node.isNull())
            continue;
        node.setPath(file);
        node["uvCoord"] |= s.uvSource;
        node["interpolation"] = s.interpolation;
        tex[row] = node;
    }

    Input base = target["base"];
    Input specular = target["specular"];
    Input transmission = target["transmission"];
    Input subsurface = target["subsurface"];

    // The bump source: a normal map first, else a bump map, else the
    // displacement read as a bump. Bump maps take half the normal strength.
    Node bumpSource;
    if (!tex[NormalTex].isNull()) {
        tex[NormalTex]["flipGreen"] = s.normalFlipGreen;
        tex[NormalTex]["strength"] = s.normalStrength;
        bumpSource = tex[NormalTex];
    } else if (!tex[BumpTex].isNull()) {
        tex[BumpTex]["strength"] = s.normalStrength * 0.5;
        bumpSource = tex[BumpTex];
    } else if (!tex[DisplacementTex].isNull()) {
        tex[DisplacementTex]["strength"] = s.normalStrength * 0.5;
        bumpSource = tex[DisplacementTex];
    }

    for (Row row : {ColorTex, AoTex}) {
        if (tex[row].isNull())
            continue;
        tex[row]["borderColor"] = s.borderColor;
        tex[row]["borderColor"] |= s.borderColorSource;
    }
    for (Row row : {OpacityTex, MetallicTex, RoughnessTex}) {
        if (!tex[row].isNull())
            tex[row]["borderColor"] = math::Rgbad{0.5, 0.5, 0.5, 1.0};
    }
    for (Row row : {MetallicInvTex, GlossinessInvTex}) {
        if (!tex[row].isNull())
            tex[row]["invert"] = true;
    }

    target["normal"] |= outputOf(bumpSource, "outNormal");

    target["opacity"] = s.opacity;
    if (!s.opacitySource.isNull())
        target["opacity"] |= s.opacitySource;
    else
        target["opacity"] |= outputOf(tex[OpacityTex], "outAlpha");

    base["weight"] = 1.0;
    base["metallic"] = 0.0;
    base["metallicRoughness"] = 75.0;
    base["color"] |= outputOf(tex[ColorTex], "outColor");
    base["weight"] |= outputOf(tex[AoTex], "outAverage");
    base["metallic"] |= outputOf(tex[MetallicTex], "outAverage");
    base["metallicRoughness"] |= outputOf(tex[RoughnessTex], "outAverage");

    // Not clamped: the roughness follows the specularity as it stands.
    specular["weight"] = 1.0;
    specular["roughness"] = 45.0 - 45.0 * s.specularity;
    specular["ior"] = 1.0 + std::clamp(s.specularity, 0.0, 1.0);
    specular["weight"] |= outputOf(tex[MetallicInvTex], "outAverage");
    specular["roughness"] |= outputOf(tex[RoughnessTex], "outAverage");
    if (tex[MetallicInvTex].isNull()) {
        // A specular-glossiness set.
        if (!tex[SpecularTex].isNull())
            specular["weight"] |= outputOf(tex[SpecularTex], "outAverage");
        if (!tex[GlossinessInvTex].isNull())
            specular["roughness"] |= outputOf(tex[GlossinessInvTex], "outAverage");
    }

    subsurface["weight"] = 0.0;
    subsurface["weight"] |= outputOf(tex[ScatteringTex], "outAverage");
    subsurface["color"] |= outputOf(tex[ColorTex], "outColor");

    if (uber) {
        for (Input* object : {&base, &specular, &transmission})
            (*object)["anisotropy"] |= outputOf(tex[AnisoTex], "outAverage");
        for (Input* object : {&base, &specular, &transmission})
            (*object)["rotation"] |= outputOf(tex[AnisoRotationTex], "outAverage");
    }
}

} // namespace tq::quelt_sdk::impl
