// The camera phase: a rig of five nodes per Assimp camera (the placement of
// the camera's node, an axis transform, the camera, its sensor and a thin
// lens) below the import's cameras xform. Of Assimp's camera record only the
// name is used; film, image and lens values come from the model's metadata
// and from two entries of the camera node's own.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/camera_values.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/import_walk.h"

#include "core/math/tq_matrix_ops.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// What a camera's own metadata gives when the model names no film or lens:
// the full-frame film and the normal lens.
constexpr double fullFrameWidth = 36.0;
constexpr double fullFrameHeight = 24.0;
constexpr double normalFocalLength = 50.0;

// Swaps x and z and negates y: a half turn about the bisector of x and z,
// which takes a y-up, z-front camera to the scene's conventions. Symmetric,
// so it reads the same in either order.
math::Mat4d const axisSwap{{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};

bool sameName(aiString const& a, aiString const& b)
{
    return a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

// The first node of that name, the start first, then depth first with the
// children in order.
aiNode const* findNode(aiNode const* start, aiString const& name)
{
    aiNode const* found = nullptr;
    walkModel(start, [&](aiNode const* node) {
        if (!sameName(node->mName, name))
            return false;
        found = node;
        return true;
    });
    return found;
}

// Both entries as floats, checked; nothing when either is absent, of another
// type or unusable.
std::optional<math::Vec2d> aspectEntries(aiMetadata const* metadata, String const& camera, String const& file)
{
    float width = 0.0f;
    float height = 0.0f;
    if (!readFloatEntry(metadata, "AspectW", width) || !readFloatEntry(metadata, "AspectH", height))
        return std::nullopt;
    std::optional<double> const w = checkedCameraValue(
        CameraQuantity::resolution, static_cast<double>(width),
        String::format("AspectW of camera '%s'", camera.buf()), file);
    std::optional<double> const h = checkedCameraValue(
        CameraQuantity::resolution, static_cast<double>(height),
        String::format("AspectH of camera '%s'", camera.buf()), file);
    if (!w || !h)
        return std::nullopt;
    return math::Vec2d{*w, *h};
}

} // namespace

math::Mat4d Importer::getTransform(aiNode const* node) const
{
    aiNode const* const top = assimpScene ? assimpScene->mRootNode : nullptr;
    if (!node)
        return math::Mat4d::identity;
    if (node == top)
        return localMatrix(top->mTransformation);
    // From the root's child down to the node itself.
    std::vector<aiNode const*> chain;
    for (aiNode const* n = node; n && n != top; n = n->mParent)
        chain.push_back(n);
    math::Mat4d world = top ? localMatrix(top->mTransformation) : math::Mat4d::identity;
    for (auto n = chain.rbegin(); n != chain.rend(); ++n)
        world = world * localMatrix((*n)->mTransformation);
    return world;
}

void Importer::importCameras()
{
    aiScene const* const model = assimpScene;
    if (!model || !model->mCameras || model->mNumCameras == 0)
        return;
    String const steps("steps");
    String const xform("xform");
    bool const yUpZFront = upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1;
    bool const zUpYBack = upAxis == 2 && upAxisSign == 1 && frontAxis == 1 && frontAxisSign == -1;
    math::Mat4d const axes = yUpZFront || zUpYBack ? axisSwap : math::Mat4d::identity;

    for (unsigned int i = 0; i < model->mNumCameras; ++i) {
        aiCamera const* const camera = model->mCameras[i];
        if (!camera) {
            logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera");
            continue;
        }
        aiNode const* const node = findNode(model->mRootNode, camera->mName);
        if (!node) {
            logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera node");
            continue;
        }
        String const name(camera->mName.C_Str(), camera->mName.length);
        String const shown = name.isEmpty() ? String("aiNode") : name;
        String const key = makeKeyName(keyPrefix, shown, cameraTag(camera), String("aiNode"));

        Node outer = scene.createNode(xform, key + "_xform", shown);
        Node local = scene.createNode(xform, key + "_local", String("local"));
        Node cam = scene.createNode(String("camera"), key, shown);
        Node sensor = scene.createNode(String("sensor"), key + "_sensor", shown + " Sensor");
        Node lens = scene.createNode(String("thinLens"), key + "_lens", shown + " Lens");
        cam[String("sensor")] = sensor;
        cam[String("lens")] = lens;
        outer.parentTo(camerasNode);
        local.parentTo(outer);
        cam.parentTo(local);

        math::Mat4d const placement = getTransform(node);
        outer[steps][0ull][xform] = placement;
        local[steps][0ull][xform] = axes;

        Input lensStep = lens[steps][0ull];
        if (hasAspectWidth && hasAspectHeight)
            cam[String("resolution")] =
                math::Vec2d{static_cast<double>(aspectWidth), static_cast<double>(aspectHeight)};
        bool const modelFilm = hasFilmWidth && hasFilmHeight;
        if (modelFilm)
            sensor[String("size")] = math::Vec2d{static_cast<double>(filmWidth), static_cast<double>(filmHeight)};
        if (hasFocalLength)
            lensStep[String("focalLen")] = static_cast<double>(focalLength);

        // The axis transform has no translation: the camera stands where its
        // node's placement puts it.
        math::Mat4d const world = placement * axes;
        double const distance =
            hasFocusDistance ? static_cast<double>(focusDistance)
                             : std::sqrt(world[12] * world[12] + world[13] * world[13] + world[14] * world[14]);
        double const focus = distance * static_cast<double>(unitScale);
        if (std::isfinite(focus))
            lensStep[String("focusDist")] = focus;
        else
            logWarning("Camera '%s' of '%s' stands at no finite distance; its lens keeps its focus distance.",
                       shown.buf(), path.buf());

        if (std::optional<math::Vec2d> const aspect = aspectEntries(node->mMetaData, shown, path)) {
            cam[String("resolution")] = *aspect;
            if (!modelFilm)
                sensor[String("size")] = math::Vec2d{fullFrameWidth, fullFrameHeight};
            if (!hasFocalLength)
                lensStep[String("focalLen")] = normalFocalLength;
        }
    }
}

} // namespace tq::quelt_sdk
