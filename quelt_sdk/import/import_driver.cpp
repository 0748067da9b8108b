// The run of one model import: the checks on the path, Assimp's read, the
// model's metadata and root transform, the analysis, the root, "cameras" and
// "model" xforms, then the phases in their fixed order and, when the file
// becomes the scene, its place below the world and the scene's defaults.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/camera_values.h"
#include "quelt_sdk/import/disable_undo_events.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/model_read.h"
#include "quelt_sdk/import/model_read_ahead.h"
#include "quelt_sdk/import/scene_defaults.h"

#include "core/math/tq_matrix_ops.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// "UnitScaleFactor" is centimetres per unit; the scene's unit is the metre.
constexpr float centimetre = 0.01f;
// The metadata's unit factor when it has none: one metre per unit.
constexpr float metreFactor = 100.0f;
// Unit factors outside this range are damage, not units.
constexpr float minUnitFactor = 1e-6f;
constexpr float maxUnitFactor = 1e6f;
// The double-precision cosine of a quarter turn, as a rotation built from
// the angle would hold it.
constexpr double cosQuarterTurn = 6.123233995736766e-17;

math::Mat4d matrixFrom(std::initializer_list<std::pair<int, double>> elements)
{
    math::Mat4d m{};
    for (auto const& [index, value] : elements)
        m[index] = value;
    return m;
}

// The entries of one metadata record with its key; null when absent.
aiMetadataEntry const* findEntry(aiMetadata const* metadata, char const* key)
{
    if (!metadata || !key || metadata->mNumProperties == 0 || !metadata->mKeys || !metadata->mValues)
        return nullptr;
    std::size_t const length = std::strlen(key);
    // The whole key: one with a NUL inside is another key.
    for (unsigned int i = 0; i < metadata->mNumProperties; ++i)
        if (metadata->mKeys[i].length == length && std::memcmp(metadata->mKeys[i].C_Str(), key, length) == 0)
            return &metadata->mValues[i];
    return nullptr;
}

} // namespace

bool readFloatEntry(aiMetadata const* metadata, char const* key, float& value)
{
    aiMetadataEntry const* const entry = findEntry(metadata, key);
    if (!entry || entry->mType != AI_FLOAT || !entry->mData)
        return false;
    value = *static_cast<float const*>(entry->mData);
    return true;
}

aiScene const* ModelReader::read(Assimp::Importer& assimp, std::string const& file, unsigned int flags) const
{
    return assimp.ReadFile(file, flags);
}

aiScene const* ModelReader::postProcess(Assimp::Importer& assimp, unsigned int flags) const
{
    return assimp.ApplyPostProcessing(flags);
}

ModelReader const& ModelReader::assimpReader()
{
    static ModelReader const reader;
    return reader;
}

template <>
int getData<int>(aiMetadata const* metadata, char const* key, int fallback)
{
    aiMetadataEntry const* const entry = findEntry(metadata, key);
    return entry && entry->mType == AI_INT32 && entry->mData ? *static_cast<std::int32_t const*>(entry->mData)
                                                             : fallback;
}

template <>
float getData<float>(aiMetadata const* metadata, char const* key, float fallback)
{
    float value = fallback;
    readFloatEntry(metadata, key, value);
    return value;
}

void Importer::readMetadata(aiMetadata const* metadata)
{
    upAxis = getData<int>(metadata, "UpAxis", noAxis);
    upAxisSign = getData<int>(metadata, "UpAxisSign", noAxis);
    frontAxis = getData<int>(metadata, "FrontAxis", noAxis);
    frontAxisSign = getData<int>(metadata, "FrontAxisSign", noAxis);
    float const factor = getData<float>(metadata, "UnitScaleFactor", metreFactor);
    // A damaged factor would scale the model to nothing or past every bound.
    if (!std::isfinite(factor) || factor < minUnitFactor || factor > maxUnitFactor) {
        logWarning("The unit factor %g of '%s' is not usable; the model keeps its size.",
                   static_cast<double>(factor), path.buf());
        unitScale = 1.0f;
    } else {
        unitScale = factor * centimetre;
    }
    // A camera value the file damaged counts as absent; one past what its
    // input accepts is fitted into the range.
    auto readCameraValue = [&](char const* key, CameraQuantity quantity, float& value, bool& has) {
        float read = 0.0f;
        if (!readFloatEntry(metadata, key, read))
            return;
        if (std::optional<double> const checked =
                checkedCameraValue(quantity, static_cast<double>(read), String(key), path)) {
            value = static_cast<float>(*checked);
            has = true;
        }
    };
    readCameraValue("FilmWidth", CameraQuantity::filmSize, filmWidth, hasFilmWidth);
    readCameraValue("FilmHeight", CameraQuantity::filmSize, filmHeight, hasFilmHeight);
    readCameraValue("AspectWidth", CameraQuantity::resolution, aspectWidth, hasAspectWidth);
    readCameraValue("AspectHeight", CameraQuantity::resolution, aspectHeight, hasAspectHeight);
    readCameraValue("FocalLength", CameraQuantity::focalLength, focalLength, hasFocalLength);
    readCameraValue("FocusDistance", CameraQuantity::focusDistance, focusDistance, hasFocusDistance);
}

bool yUpByConvention(String const& ext)
{
    // Assimp turns Collada and 3DS models to y up below their root node;
    // .blend models it delivers z up, as Blender stores them.
    for (char const* yUp : {".obj", ".dae", ".3ds", ".gltf", ".glb"})
        if (ext.compareNoCase(String(yUp)) == 0)
            return true;
    return false;
}

math::Mat4d Importer::rootTransform() const
{
    double const s = static_cast<double>(unitScale);
    math::Mat4d const scale = matrixFrom({{0, s}, {5, s}, {10, s}, {15, 1.0}});
    // Both rotations take the file's +y to the scene's +z and +z to -y.
    if (upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1)
        return scale * matrixFrom({{0, 1.0}, {6, 1.0}, {9, -1.0}, {15, 1.0}});
    if (upAxis == noAxis && yUpByConvention(ext))
        return scale * matrixFrom({{0, 1.0}, {5, cosQuarterTurn}, {6, 1.0}, {9, -1.0}, {10, cosQuarterTurn},
                                   {15, 1.0}});
    return scale;
}

ColladaExtras const& Importer::colladaExtrasOfFile()
{
    if (!colladaExtrasRead)
        colladaExtrasRead = ext.compareNoCase(String(".dae")) == 0
                                ? colladaExtras(readColladaText(pathInfo.canonical().buf()))
                                : ColladaExtras();
    return *colladaExtrasRead;
}

BlendSceneCamera const& Importer::blendSceneOfFile()
{
    if (!blendSceneRead)
        blendSceneRead = ext.compareNoCase(String(".blend")) == 0 ? readBlendSceneCamera(pathInfo.canonical().buf())
                                                                   : BlendSceneCamera();
    return *blendSceneRead;
}

void Importer::report(char const* text, double fraction) const
{
    if (progress)
        progress->onProgress(String(text), fraction);
}

void Importer::optimizeMeshes()
{
    ds::Vector<Node> const nodes = meshNodes.values();
    if (!optimizeMeshesFn)
        return;
    std::vector<interfaces::INode*> pointers;
    pointers.reserve(nodes.size());
    for (Node const& node : nodes)
        pointers.push_back(node.get());
    if (!optimizeMeshesFn(pointers.empty() ? nullptr : pointers.data(), static_cast<int>(pointers.size())))
        logError("Failed to optimize meshes");
}

void Importer::attachToWorld()
{
    attachRootToWorld(scene, *root);
}

int Importer::import()
{
    DisableUndoAndEvents const quiet(scene);
    if (path.isEmpty()) {
        logError("path is empty.");
        return 1;
    }
    if (!pathInfo.isFile()) {
        logError("path does not exist.");
        return 1;
    }
    String const canonical = pathInfo.canonical();
    std::string const refused = preReadProblem(canonical.buf(), ext);
    if (!refused.empty()) {
        logError("%s", refused.c_str());
        return 1;
    }
    // A read made ahead of the import is the one this run would make: it is
    // taken only through Assimp's own reader, and for a file unchanged since.
    std::optional<ModelRead> ahead;
    if (reader == &ModelReader::assimpReader())
        ahead = takeModelRead(canonical);
    ModelRead read = ahead ? std::move(*ahead) : readModel(*reader, canonical.buf());
    if (!read.scene) {
        logError("%s", read.error.c_str());
        return 1;
    }
    assimpScene = read.scene;

    readMetadata(assimpScene->mMetaData);
    math::Mat4d const transform = rootTransform();

    report("Analyze model...", 0.0);
    analyzeModel(assimpScene->mRootNode);
    // A file of curves or surfaces only, or one a reader took for another
    // format, would leave the scene an empty sky.
    if (meshRefCount == 0 && !merge) {
        logError("Cannot import '%s': it holds no mesh with faces to render.", canonical.buf());
        assimpScene = nullptr;
        return 1;
    }

    String const shown = fileName + ext;
    *root = scene.createNode(String("xform"), freeName(shown.toSimpleCID(String("unnamed"))), shown);
    camerasNode = scene.createNode(String("xform"), freeName(String("cameras")), String("cameras"));
    modelNode = scene.createNode(String("xform"), freeName(String("model")), String("model"));
    camerasNode.parentTo(*root);
    modelNode.parentTo(*root);
    String const steps("steps");
    String const xform("xform");
    (*root)[steps][0ull][xform] = transform;
    // Assimp's root node carries what some readers add to the whole file
    // (Collada's unit and its turn to y up): the meshes below it take it as
    // the cameras do, whose placement runs from the root.
    aiNode const* const top = assimpScene->mRootNode;
    modelNode[steps][0ull][xform] = top ? localMatrix(top->mTransformation) : math::Mat4d::identity;

    report("Import cameras...", 0.0);
    importCameras();
    report("Import meshes...", 0.0);
    importMeshes(assimpScene->mRootNode);
    report("Optimize meshes...", 0.0);
    optimizeMeshes();
    int instanceCount = 0;
    report("Import instances...", 0.0);
    importInstances(assimpScene->mRootNode, modelNode, instanceCount);

    if (!merge) {
        attachToWorld();
        ensureBeautyPass();
        ensureEnvironment();
        ensureCameraPath();
    }
    assimpScene = nullptr;
    // Assimp's model goes with the run, freed beside the next import where
    // a read-ahead still runs.
    releaseModelRead(std::move(read));
    return 0;
}

} // namespace tq::quelt_sdk
