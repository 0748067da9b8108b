// Applying a resolved texture set to a material. A "pbr" material builds
// its own textures from its path, so it only learns which file the set chose
// per channel; an "uber" or "principled" material gets a texture network
// built for it in its scene, its nodes named after the material so that a
// later application finds and reuses them.

#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene.h"

namespace tq::quelt_sdk::impl {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;
using quelt_sdk::Scene;

// The node of that name, whatever its type; made only when there is none.
Node findOrCreate(Scene const& scene, String const& name, char const* type)
{
    interfaces::IScene* s = scene.get();
    if (interfaces::INode* found = s->findNode(name))
        return Node(found);
    return Node(s->createNode(String(type), name, String()));
}

// The texture nodes of the network, in the order they are made.
enum Texture : unsigned {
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
    TextureCount
};

struct TextureRow {
    char const* suffix;
    char const* type;
    unsigned channel;
};

TextureRow const kTextures[TextureCount] = {
    {"_opacityTex", "fileTexture", PbrTextureSet::Opacity},
    {"_colorTex", "fileTexture", PbrTextureSet::Color},
    {"_roughnessTex", "fileTexture", PbrTextureSet::Roughness},
    {"_metallicTex", "fileTexture", PbrTextureSet::Metallic},
    {"_metallicInvTex", "fileTexture", PbrTextureSet::Metallic},
    {"_specularTex", "fileTexture", PbrTextureSet::Specular},
    {"_glossinessInvTex", "fileTexture", PbrTextureSet::Glossiness},
    {"_anisoTex", "fileTexture", PbrTextureSet::Aniso},
    {"_anisoRotationTex", "fileTexture", PbrTextureSet::AnisoRotation},
    {"_bumpTex", "bumpMap", PbrTextureSet::Bump},
    {"_normalTex", "normalMap", PbrTextureSet::Normal},
    {"_displacementTex", "bumpMap", PbrTextureSet::Displacement},
    {"_scatteringTex", "fileTexture", PbrTextureSet::Scattering},
    {"_aoTex", "fileTexture", PbrTextureSet::Ao},
};

// A missing texture gives an empty output, and connecting an empty output
// disconnects: a material input ends fed by this set or by nothing.
Output out(Node const& texture, char const* name)
{
    return texture.output(String(name));
}

} // namespace

bool PbrTextureSet::applyTo(interfaces::INode* material, bool updatePath) const
{
    if (!material)
        return false;
    Node m(material);
    if (!m.isTypeOf(StringVector{"pbr", "uber", "principled"})) {
        logError("Cannot apply PBR texture set to other than PBR, Uber, or Principled materials.");
        return false;
    }
    Scene const scene = m.scene(false);
    if (scene.isNull())
        return false;

    // One undo step and one event group; the events close first.
    Scene::UndoScope const undo(scene, String("Redo PBR assignment"), String("Undo PBR assignment"));
    Scene::EventScope const events(scene);

    if (m.isTypeOf(String("pbr"))) {
        if (updatePath && m.asPath() != m_inputPath)
            m.setPath(m_inputPath);
        Input overrides = m[String("overrides")];
        for (unsigned c = 0; c < ChannelCount; ++c)
            overrides[String(channelName(c))] = tq::Path::file(m_paths[c], false, true);
        m[String("normalFlipGreen")] = flipGreen(m_paths[Normal]);
        return true;
    }

    if (m_count == 0) {
        logError("Cannot apply PBR texture set with zero resolved paths.");
        return false;
    }
    String const id = m.id();
    bool const uber = m.isTypeOf(String("uber"));

    Node const texform = findOrCreate(scene, id + "Texform", "texform");
    Output const uv = texform.output(String("outUV"));
    Node tex[TextureCount];
    for (unsigned t = 0; t < TextureCount; ++t) {
        String const& path = m_paths[kTextures[t].channel];
        if (path.isEmpty())
            continue;
        tex[t] = findOrCreate(scene, id + kTextures[t].suffix, kTextures[t].type);
        tex[t].setPath(path);
        tex[t][String("uvCoord")] |= uv;
    }

    Input base = m[String("base")];
    Input specular = m[String("specular")];
    Input transmission = m[String("transmission")];
    Input subsurface = m[String("subsurface")];

    // The shading normal: a normal map, else a bump map, else the height map
    // used as one. The green test reads the whole path, folders included.
    Node shadingNormal;
    if (!tex[NormalTex].isNull()) {
        shadingNormal = tex[NormalTex];
        shadingNormal[String("flipGreen")] = flipGreen(shadingNormal.asPath());
    } else if (!tex[BumpTex].isNull()) {
        shadingNormal = tex[BumpTex];
        shadingNormal[String("strength")] = 0.5;
    } else if (!tex[DisplacementTex].isNull()) {
        shadingNormal = tex[DisplacementTex];
        shadingNormal[String("strength")] = 0.5;
    }

    math::Rgbad const grey{0.5, 0.5, 0.5, 1.0};
    for (unsigned t : {OpacityTex, MetallicTex, RoughnessTex})
        tex[t][String("borderColor")] = grey;
    tex[MetallicInvTex][String("invert")] = true;
    tex[GlossinessInvTex][String("invert")] = true;

    m[String("normal")] |= out(shadingNormal, "outNormal");
    if (!tex[OpacityTex].isNull())
        m[String("opacity")] |= out(tex[OpacityTex], "outAlpha");
    else
        m[String("opacity")].disconnect();

    base[String("weight")] = 1.0;
    base[String("metallic")] = 0.0;
    base[String("metallicRoughness")] = 75.0; // percent
    base[String("color")] |= out(tex[ColorTex], "outColor");
    base[String("weight")] |= out(tex[AoTex], "outAverage");
    base[String("metallic")] |= out(tex[MetallicTex], "outAverage");
    base[String("metallicRoughness")] |= out(tex[RoughnessTex], "outAverage");

    specular[String("weight")] = 1.0;
    specular[String("roughness")] = 50.0; // percent
    specular[String("ior")] = 1.5;
    specular[String("weight")] |= out(tex[MetallicInvTex], "outAverage");
    specular[String("roughness")] |= out(tex[RoughnessTex], "outAverage");
    // A specular-glossiness set: without a metallic map, the specular map
    // weighs the reflection and inverted glossiness is its roughness.
    if (tex[MetallicInvTex].isNull()) {
        if (!tex[SpecularTex].isNull())
            specular[String("weight")] |= out(tex[SpecularTex], "outAverage");
        if (!tex[GlossinessInvTex].isNull())
            specular[String("roughness")] |= out(tex[GlossinessInvTex], "outAverage");
    }

    subsurface[String("weight")] = 0.0;
    subsurface[String("weight")] |= out(tex[ScatteringTex], "outAverage");
    subsurface[String("color")] |= out(tex[ColorTex], "outColor");

    if (uber) {
        for (Input* lobe : {&base, &specular, &transmission})
            (*lobe)[String("anisotropy")] |= out(tex[AnisoTex], "outAverage");
        for (Input* lobe : {&base, &specular, &transmission})
            (*lobe)[String("rotation")] |= out(tex[AnisoRotationTex], "outAverage");
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
