// The material's images beyond its colour and normal: a roughness image on
// the quick roughness, an opacity image on its opacity, and an emission
// image added to its colour. The engine's emitters let through what lies
// behind them, so a glowing object made one would vanish where it glows
// least; the surface keeps its colour and shading, and the glow shows as the
// light it would add under the default sky. The quick material has no place
// for a metallic image nor for the colours a mesh carries at its vertices:
// what a material loses is said in one warning.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/texture_probe.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Emission strengths outside this range are damage, not brightness.
constexpr float maxEmissionStrength = 1.0e6f;
// The default sky lights a white wall as brightly as a white emission image
// of strength 1 glows (the relation exporters' own renderers keep between
// the two), so under it the glow adds to the colour one for one; a colour
// holds no more than white, so a stronger glow adds at most that.
constexpr double fullGlow = 1.0;
// An image with this many channels carries an alpha channel.
constexpr int alphaChannels = 4;

} // namespace

// Whether any mesh of the model wearing the material carries vertex colours.
bool vertexColoured(aiScene const* model, aiMaterial const* source)
{
    if (!model || !model->mMeshes)
        return false;
    for (unsigned m = 0; m < model->mNumMeshes; ++m) {
        aiMesh const* const mesh = model->mMeshes[m];
        if (mesh && mesh->mMaterialIndex < model->mNumMaterials &&
            model->mMaterials[mesh->mMaterialIndex] == source && mesh->HasVertexColors(0))
            return true;
    }
    return false;
}

Node Importer::mapTexture(Node const& material, char const* suffix, String const& file)
{
    bool found = false;
    Node texture = findOrCreateNode(found, String("fileTexture"), material.id() + suffix, String());
    tq::Path const at(file, false);
    texture.setPath(at.dir(), at.file(false), at.ext(true));
    return texture;
}

void Importer::addGlow(aiMaterial const* source, Node& material, String const& colourFile, String const& glow)
{
    float strength = 1.0f;
    if (aiGetMaterialFloatArray(source, AI_MATKEY_EMISSIVE_INTENSITY, &strength, nullptr) != AI_SUCCESS ||
        !(strength > 0.0f) || !(strength < maxEmissionStrength))
        strength = 1.0f;

    // The colour the surface had, image or value, at the bottom of a colour
    // blend, and the emission image added over it.
    Input colour = material[String("color")];
    bool found = false;
    Node blend = findOrCreateNode(found, String("colorBlend"), material.id() + "_glow", String());
    Input layers = blend[String("colors")];
    while (layers.inputCount() < 2 && !layers.appendElement().isNull()) {
    }
    if (layers.inputCount() < 2)
        return;
    Input top = layers[0ull];
    Input bottom = layers[1ull];
    top[String("blendMode")] = "add";
    top[String("opacity")] = std::min(fullGlow, static_cast<double>(strength));
    top[String("color")] |= mapTexture(material, "_emission", glow).output(String("outColor"));
    bottom[String("blendMode")] = "normal";
    bottom[String("opacity")] = 1.0;
    if (colour.connected())
        bottom[String("color")] |= colour.output();
    else
        bottom[String("color")] = colour.asRgba();

    // Through the blend the quick material no longer sees the colour image,
    // whose alpha would cut the surface out: it is given the alpha itself.
    if (!colourFile.isEmpty() && !material[String("opacity")].connected() &&
        material[String("opacity")].asReal() >= 100.0 && probeTexture(colourFile, false).channels >= alphaChannels &&
        colour.connected())
        material[String("opacity")] |= colour.output().node().output(String("outAlpha"));
    colour |= blend.output(String("outColor"));
}

void Importer::connectSurfaceMaps(aiMaterial const* source, Node& material, String const& shown,
                                  String const& colourFile, bool glass)
{
    std::vector<char const*> dropped;

    // Blender writes its roughness image as OBJ's map_Ns and FBX's
    // shininess exponent, and reads it back as roughness: the image is the
    // roughness, bright where the surface is rough.
    String rough = materialTexture(source, aiTextureType_DIFFUSE_ROUGHNESS, shown, nullptr);
    if (rough.isEmpty())
        rough = materialTexture(source, aiTextureType_SHININESS, shown, nullptr);
    if (!rough.isEmpty()) {
        if (glass)
            dropped.push_back("roughness");
        else
            material[String("roughness")] |= mapTexture(material, "_roughness", rough).output(String("outAverage"));
    }

    // The colour image's own alpha already cuts the surface out; a separate
    // image gives its alpha when it has one, else its grey.
    TextureProbe opacityProbe;
    String const cutout = materialTexture(source, aiTextureType_OPACITY, shown, &opacityProbe);
    if (!cutout.isEmpty() && cutout != colourFile) {
        if (glass)
            dropped.push_back("opacity");
        else
            material[String("opacity")] |=
                mapTexture(material, "_opacity", cutout)
                    .output(String(opacityProbe.channels >= alphaChannels ? "outAlpha" : "outAverage"));
    }

    String const glow = materialTexture(source, aiTextureType_EMISSIVE, shown, nullptr);
    if (!glow.isEmpty()) {
        if (glass)
            dropped.push_back("emission");
        else
            addGlow(source, material, colourFile, glow);
    }

    if (!materialTexture(source, aiTextureType_METALNESS, shown, nullptr).isEmpty())
        dropped.push_back("metallic");
    if (vertexColoured(assimpScene, source))
        dropped.push_back("vertex colour");
    if (dropped.empty())
        return;
    String list;
    for (std::size_t i = 0; i < dropped.size(); ++i)
        list += String(i == 0 ? "" : i + 1 == dropped.size() ? " and " : ", ") + dropped[i];
    logWarning("Material '%s' of '%s' has %s data that its quick material (%s) has no input for; %s left out.",
               shown.buf(), path.buf(), list.buf(), material[String("type")].asString().buf(),
               dropped.size() == 1 ? "it is" : "they are");
}

} // namespace tq::quelt_sdk
