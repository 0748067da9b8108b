// The material phase: each Assimp material a placed mesh uses becomes one
// quick material of the kind its values call for (glass when the file marks
// it refractive, metal when it is a white, shiny Phong surface, plastic
// otherwise), partly there when its opacity is below 1, a plastic's diffuse
// texture a file texture on its colour and a normal or bump map on its
// normal (its other images in import_material_maps.cpp). Textures the file embeds are written out once and used as files;
// one that does not decode leaves the material its own colour. The node is keyed
// by the material's content, and an earlier import's node of the same key is
// found again through its "aiName" tag and reused as the user left it.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/confined_io.h"
#include "quelt_sdk/import/embedded_textures.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/texture_probe.h"
#include "quelt_sdk/import/texture_search.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

// Specular weights at or below this count as none; shininess exponents at or
// below it as dull.
constexpr float minSpecular = 0.01f;
constexpr float minShininess = 0.01f;
// How close to white a metal's diffuse colour must be.
constexpr double whiteTolerance = 1e-12;
// Assimp's shading models: Gouraud without a key, Phong for a metal.
constexpr int gouraudShading = 2;
constexpr int phongShading = 3;
// The plastic's specularity when the file gives no specular colour.
constexpr double defaultSpecularity = 0.5;
// Window glass.
constexpr double archGlassIor = 1.51;
constexpr double percent = 100.0;
// OBJ's illumination models that refract: glass with ray-traced reflection,
// and refraction without and with Fresnel. Exporters write them on opaque
// materials too, so they say how light passes a material only when the
// material lets some through. Model 9, which Blender writes for any alpha
// below 1, is see-through without refraction.
constexpr int refractiveIllum[] = {4, 6, 7};
// How far below 1 a dissolve or a filter component must be to count.
constexpr float seeThroughTolerance = 1e-6f;

// An OBJ material that lets light through: a dissolve below 1, or a
// transmission filter below white that still passes some light (a black
// filter passes none).
bool objSeeThrough(aiMaterial const* source)
{
    float dissolve = 1.0f;
    if (aiGetMaterialFloatArray(source, AI_MATKEY_OPACITY, &dissolve, nullptr) == AI_SUCCESS &&
        dissolve > 0.0f && dissolve < 1.0f - seeThroughTolerance)
        return true;
    aiColor4D filter(1, 1, 1, 1);
    if (aiGetMaterialColor(source, AI_MATKEY_COLOR_TRANSPARENT, &filter) != AI_SUCCESS)
        return false;
    float const lowest = std::min({filter.r, filter.g, filter.b});
    float const highest = std::max({filter.r, filter.g, filter.b});
    return lowest < 1.0f - seeThroughTolerance && highest > seeThroughTolerance;
}

bool refractive(aiMaterial const* source)
{
    int illum = -1;
    if (aiGetMaterialIntegerArray(source, AI_MATKEY_OBJ_ILLUM, &illum, nullptr) == AI_SUCCESS)
        for (int model : refractiveIllum)
            if (illum == model)
                return objSeeThrough(source);
    float transmission = 0.0f;
    return aiGetMaterialFloatArray(source, AI_MATKEY_TRANSMISSION_FACTOR, &transmission, nullptr) == AI_SUCCESS &&
           transmission > 0.0f;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// The Phong exponent as a roughness in percent: sqrt(2 / (w n + 2)).
double roughnessPercent(double weight, double exponent)
{
    return percent * std::min(1.0, std::sqrt(2.0 / (weight * exponent + 2.0)));
}

bool isDefaultMaterial(String const& name)
{
    return name.compareNoCase(String("ai_defaultmaterial")) == 0 ||
           name.compareNoCase(String("DefaultMaterial")) == 0;
}

} // namespace

Node Importer::findMaterial(String key)
{
    if (!materialKeysBuilt) {
        materialKeysBuilt = true;
        for (Node const& node : scene.nodes(String("material"), false)) {
            Input const tag = Node(node)[String("name")].meta();
            if (!tag.hasInput(s_aiMaterialNameKey, AttrType::String))
                continue;
            String const value = tag[s_aiMaterialNameKey].asString();
            if (!materialKeys.findNode(value)) // the first node of a key answers
                materialKeys.set(value, node);
        }
    }
    ds::HashMap<String, Node>::Node const* const entry = materialKeys.findNode(key);
    return entry && entry->key == key ? entry->value : Node();
}

Node Importer::aiReadMaterial(aiMesh const* mesh)
{
    aiScene const* const model = assimpScene;
    if (!mesh || !model || mesh->mMaterialIndex >= model->mNumMaterials || !model->mMaterials ||
        !model->mMaterials[mesh->mMaterialIndex])
        return Node();
    aiMaterial const* const source = model->mMaterials[mesh->mMaterialIndex];
    aiString rawName;
    aiGetMaterialString(source, AI_MATKEY_NAME, &rawName);
    if (auto const* known = materialNodes.findNode(source))
        return known->value;

    String const name(rawName.C_Str(), rawName.length);
    String const shown = name.isEmpty() ? String("aiMaterial") : name;
    String const key = makeKeyName(keyPrefix, shown, materialTag(source), String("aiMaterial"));
    // Assimp's stand-in for "no material": the scene's default serves, and
    // has no place for the colours the meshes wearing it carry.
    if (isDefaultMaterial(shown)) {
        if (!defaultVertexColoursSaid && vertexColoured(model, source)) {
            defaultVertexColoursSaid = true;
            logWarning("Meshes of '%s' without a material carry vertex colours, which the scene's default "
                       "material has no input for; they are left out.",
                       path.buf());
        }
        return Node();
    }
    if (Node earlier = findMaterial(key))
        return earlier;
    if (!quickMaterialsDefined())
        return Node();

    aiColor4D diffuse(0, 0, 0, 0);
    aiGetMaterialColor(source, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
    aiColor4D specular(0, 0, 0, 0);
    bool const hasSpecularColour = aiGetMaterialColor(source, AI_MATKEY_COLOR_SPECULAR, &specular) == AI_SUCCESS;
    float opacity = 1.0f;
    bool const hasOpacity = aiGetMaterialFloatArray(source, AI_MATKEY_OPACITY, &opacity, nullptr) == AI_SUCCESS;
    float shininess = 0.0f;
    bool const hasShininess =
        aiGetMaterialFloatArray(source, AI_MATKEY_SHININESS, &shininess, nullptr) == AI_SUCCESS;
    int shading = gouraudShading;
    aiGetMaterialIntegerArray(source, AI_MATKEY_SHADING_MODEL, &shading, nullptr);

    // An opacity of 0 hides the whole surface, which is never what a file
    // means by it: exporters write it for "not set".
    if (hasOpacity && !(opacity > 0.0f)) {
        logWarning("Material '%s' of '%s' has the opacity %g; it is taken as opaque.", shown.buf(), path.buf(),
                   static_cast<double>(opacity));
        opacity = 1.0f;
    }
    double const coverage = hasOpacity ? clamp01(static_cast<double>(opacity)) : 1.0;
    bool const glass = refractive(source);
    double const weight =
        hasSpecularColour
            ? clamp01(static_cast<double>(specular.r + specular.g + specular.b) * 0.3333333333333333)
            : 0.0;
    bool const hasSpecular = hasSpecularColour && weight > static_cast<double>(minSpecular);
    bool const shiny = hasShininess && shininess > minShininess;
    String const textureFile = materialTexture(source, aiTextureType_DIFFUSE, shown, nullptr);

    bool found = false;
    Node node = findOrCreateNode(found, String("quickMaterial"), key, shown);
    math::Rgbad const colour{clamp01(static_cast<double>(diffuse.r)), clamp01(static_cast<double>(diffuse.g)),
                             clamp01(static_cast<double>(diffuse.b)), 1.0};
    auto white = [](float c) { return std::abs(static_cast<double>(c) - 1.0) < whiteTolerance; };
    if (glass) {
        node[String("type")] = "archGlass";
        node[String("color")] = math::Rgbad{1.0, 1.0, 1.0, 1.0};
        node[String("archGlassIor")] = archGlassIor;
    } else if (hasSpecular && shiny && textureFile.isEmpty() && white(diffuse.r) && white(diffuse.g) &&
               white(diffuse.b) && shading == phongShading) {
        node[String("type")] = "metal";
        node[String("color")] = colour;
        node[String("roughness")] = roughnessPercent(weight, static_cast<double>(shininess));
    } else {
        node[String("type")] = "plastic";
        node[String("color")] = colour;
        node[String("roughness")] = roughnessPercent(hasSpecular ? weight : 1.0,
                                                     shiny ? static_cast<double>(shininess) : 1.0);
        node[String("specularity")] = clamp01(hasSpecular ? weight : defaultSpecularity);
        if (!textureFile.isEmpty()) {
            bool textureFound = false;
            Node texture = findOrCreateNode(textureFound, String("fileTexture"), node.id() + "_file", String());
            tq::Path const file(textureFile, false);
            texture.setPath(file.dir(), file.file(false), file.ext(true));
            node[String("color")] |= texture.output(String("outColor"));
        }
    }
    if (!glass && coverage < 1.0)
        node[String("opacity")] = percent * coverage;
    connectNormalMap(source, node, shown);
    connectSurfaceMaps(source, node, shown, textureFile, glass);
    // The key, not the id: after a rename the id differs and a later import
    // would never find the node by it.
    node[String("name")].meta().createInput(s_aiMaterialNameKey, AttrType::String).set(key);
    materialNodes.set(source, node);
    if (node && !materialKeys.findNode(key))
        materialKeys.set(key, node);
    return node;
}

String Importer::materialTexture(aiMaterial const* source, int type, String const& material, TextureProbe* probe)
{
    aiString asRead;
    if (aiGetMaterialString(source, _AI_MATKEY_TEXTURE_BASE, static_cast<aiTextureType>(type), 0, &asRead) !=
        AI_SUCCESS)
        return String();
    String const name(asRead.C_Str(), asRead.length);
    String file;
    if (aiTexture const* const embedded = assimpScene ? assimpScene->GetEmbeddedTexture(asRead.C_Str()) : nullptr) {
        String why;
        file = embeddedTextureFile(*embedded, why);
        if (file.isEmpty()) {
            logWarning("The texture '%s' that '%s' embeds for material '%s' cannot be used: %s.", name.buf(),
                       path.buf(), material.buf(), why.buf());
            return String();
        }
    } else {
        file = findTexture(name, dir);
        if (file.isEmpty())
            return String();
        // Textures, like material libraries, are followed where the model
        // names them; one line says which come from outside its folder.
        std::string const folder = tq::Path::canonical(dir).buf();
        if (!insideFolder(file.buf(), folder) && outsideSaid.insert(file.buf()).second)
            sayReadFromOutside(file.buf(), folder);
    }
    // Only a height map's mean is looked at: it may be a normal map.
    TextureProbe const looked = probeTexture(file, type == aiTextureType_HEIGHT);
    if (!looked.decodes) {
        logWarning("The texture '%s' of material '%s' does not decode (%s); the material keeps its own colour.",
                   file.buf(), material.buf(), looked.why.buf());
        return String();
    }
    if (probe)
        *probe = looked;
    return file;
}

void Importer::connectNormalMap(aiMaterial const* source, Node& material, String const& shown)
{
    // A file's normal map, else its height map; OBJ's map_Bump names either,
    // and Blender writes its normal maps there, so the image decides.
    TextureProbe probe;
    bool normal = true;
    String file = materialTexture(source, aiTextureType_NORMALS, shown, &probe);
    if (file.isEmpty()) {
        file = materialTexture(source, aiTextureType_HEIGHT, shown, &probe);
        normal = looksLikeNormalMap(probe);
    }
    if (file.isEmpty())
        return;
    bool found = false;
    Node map = findOrCreateNode(found, String(normal ? "normalMap" : "bumpMap"),
                                material.id() + (normal ? "_normal" : "_bump"), String());
    tq::Path const at(file, false);
    map.setPath(at.dir(), at.file(false), at.ext(true));
    material[String("normal")] |= map.output(String("outNormal"));
}

bool Importer::quickMaterialsDefined()
{
    // Asked without handing a prototype out, which would make the scene copy
    // every definition it shares.
    if (impl::definesType(scene.get(), String("quickMaterial")))
        return true;
    // A scene loaded without the core definitions (or with a library that
    // replaces them) cannot make the quick materials imported meshes wear.
    if (!quickMaterialsMissingSaid) {
        quickMaterialsMissingSaid = true;
        logWarning("The scene defines no quick material: the materials of %s are left out and its meshes keep the "
                   "scene's default material.",
                   path.buf());
    }
    return false;
}

} // namespace tq::quelt_sdk
