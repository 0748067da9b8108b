// The camera phase: a rig of five nodes per Assimp camera (the placement of
// the camera's node, an axis transform, the camera, its sensor and a thin
// lens) below the import's cameras xform. The camera record aims the camera
// (its look-at and up vectors in its node's frame) and sizes it (its field
// of view and aspect); the model's metadata and two entries of the camera
// node's own, which FBX files carry, take precedence where they are given.
// The camera the file's scene looks through comes first, so that the scene
// looks through it too; orthographic cameras, which Assimp hands on as
// perspective ones, are read from the file and become parallel projections.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/blend_scene_camera.h"
#include "quelt_sdk/import/camera_values.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/import_walk.h"
#include "quelt_sdk/import/fbx_links.h"
#include "quelt_sdk/import/three_ds_keys.h"

#include "core/math/tq_matrix_ops.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// What a camera's own metadata gives when the model names no film or lens:
// the full-frame film and the normal lens.
constexpr double fullFrameWidth = 36.0;
constexpr double fullFrameHeight = 24.0;
constexpr double normalFocalLength = 50.0;

// The image width of a camera whose file gives only its aspect: the width
// of the rig a model without cameras gets.
constexpr double imageWidth = 800.0;
// Fields of view (full horizontal angle, radians) taken from a camera
// record. Assimp's FBX reader gives one degree to a camera whose file names
// none, a value no exporter writes; past a half turn no thin lens forms.
constexpr double narrowestFov = 0.02;
constexpr double widestFov = 3.1;
// Vectors shorter than this give no direction.
constexpr double minLength = 1e-12;
// The film width a 3DS camera's lens is given for, as the modellers that
// write the format set it.
constexpr double threeDsFilmWidth = 36.0;
// FBX's "ApertureMode" of a FieldOfView across the film's height.
constexpr int fbxVerticalAperture = 2;
// Blender's film width before its files carried one.
constexpr double blendFilmWidth = 36.0;
constexpr double degreesPerRadian = 57.29577951308232;
constexpr double millimetre = 0.001;
// The zoom a parallel projection may take (the camera's "zoom" limits).
constexpr double minZoom = 1e-5;
constexpr double maxZoom = 1e5;

math::Vec3d vec(aiVector3D const& v)
{
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

double dot(math::Vec3d const& a, math::Vec3d const& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

math::Vec3d cross(math::Vec3d const& a, math::Vec3d const& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

math::Vec3d scaled(math::Vec3d const& v, double s)
{
    return {v[0] * s, v[1] * s, v[2] * s};
}

math::Vec3d rotatedAbout(math::Vec3d const& v, math::Vec3d const& axis, double angle)
{
    // Rodrigues' rotation of v about a unit axis.
    double const c = std::cos(angle);
    double const s = std::sin(angle);
    math::Vec3d const k = cross(axis, v);
    double const along = dot(axis, v) * (1.0 - c);
    return {v[0] * c + k[0] * s + axis[0] * along, v[1] * c + k[1] * s + axis[1] * along,
            v[2] * c + k[2] * s + axis[2] * along};
}

} // namespace

aiCamera threeDsCameraAsMeant(aiCamera camera, bool nodePlacesIt)
{
    // Assimp's 3DS reader takes the record's lens (millimetres) for a field
    // of view in degrees, and turns the file's y, not its up axis z, by the
    // camera's bank angle for the up vector.
    double const lens = static_cast<double>(camera.mHorizontalFOV) * degreesPerRadian;
    if (std::isfinite(lens) && lens > 0.0)
        camera.mHorizontalFOV = static_cast<ai_real>(2.0 * std::atan(0.5 * threeDsFilmWidth / lens));
    math::Vec3d forward = vec(camera.mLookAt);
    double const length = std::sqrt(dot(forward, forward));
    if (std::isfinite(length) && length >= minLength) {
        forward = scaled(forward, 1.0 / length);
        // The bank angle: the turn about the view from the file's y to the
        // record's up, both taken across the view.
        auto across = [&](math::Vec3d const& v) {
            double const d = dot(v, forward);
            return math::Vec3d{v[0] - forward[0] * d, v[1] - forward[1] * d, v[2] - forward[2] * d};
        };
        math::Vec3d const from = across({0.0, 1.0, 0.0});
        math::Vec3d const to = across(vec(camera.mUp));
        double bank = 0.0;
        if (dot(from, from) >= minLength && dot(to, to) >= minLength)
            bank = std::atan2(dot(cross(from, to), forward), dot(from, to));
        math::Vec3d const up = rotatedAbout({0.0, 0.0, 1.0}, forward, bank);
        camera.mUp = aiVector3D(static_cast<ai_real>(up[0]), static_cast<ai_real>(up[1]), static_cast<ai_real>(up[2]));
    }
    // A file with a keyframer places the camera by its node, and Assimp's
    // reader keeps the record's position beside it.
    if (nodePlacesIt)
        camera.mPosition = aiVector3D(0, 0, 0);
    return camera;
}

aiCamera aimedByKeys(aiCamera camera, aiNode const& node, std::vector<ThreeDsCameraKeys> const& keys)
{
    // Assimp's reader aims a camera whose tracks have several keys along its
    // node's z and drops the target: the first keys of the camera's and its
    // target's tracks say where it looks, in the frame the node sits in.
    for (ThreeDsCameraKeys const& entry : keys) {
        if (!entry.hasPosition || !entry.hasTarget || entry.name.size() != camera.mName.length ||
            std::memcmp(entry.name.data(), camera.mName.data, camera.mName.length) != 0)
            continue;
        aiVector3D const towards(static_cast<ai_real>(entry.target[0] - entry.position[0]),
                                 static_cast<ai_real>(entry.target[1] - entry.position[1]),
                                 static_cast<ai_real>(entry.target[2] - entry.position[2]));
        aiMatrix3x3 turn(node.mTransformation);
        if (towards.SquareLength() > 0 && std::abs(turn.Determinant()) > minLength)
            camera.mLookAt = turn.Inverse() * towards;
        break;
    }
    return camera;
}

aiCamera fbxCameraAsMeant(aiCamera camera, std::unordered_map<std::string, FbxCameraFacts::Aperture> const& apertures)
{
    // Assimp's FBX reader takes FieldOfView for the horizontal angle; a
    // camera whose aperture mode is vertical means the angle across the
    // film's height.
    auto const found = apertures.find(std::string(camera.mName.C_Str(), camera.mName.length));
    if (found == apertures.end() || found->second.mode != fbxVerticalAperture)
        return camera;
    // An angle the reader made up for a file that gives none is no angle
    // to turn.
    std::optional<double> const given = recordFieldOfView(camera);
    if (!given)
        return camera;
    double const vertical = *given;
    double const recordAspect = static_cast<double>(camera.mAspect);
    double const aspect = found->second.filmAspect > 0.0 ? found->second.filmAspect
                          : std::isfinite(recordAspect) && recordAspect > 0.0 ? recordAspect
                                                                               : 0.0;
    if (aspect > 0.0)
        camera.mHorizontalFOV = static_cast<ai_real>(2.0 * std::atan(std::tan(0.5 * vertical) * aspect));
    return camera;
}

aiCamera blendCameraAsMeant(aiCamera camera, std::vector<BlendCameraLens> const& lenses)
{
    // Blender spans the larger side of the image with its film, 36 mm where
    // the file gives none (before 2.61); Assimp keeps an angle of its own
    // for such files.
    for (BlendCameraLens const& entry : lenses) {
        if (entry.name.size() != camera.mName.length ||
            std::memcmp(entry.name.data(), camera.mName.data, camera.mName.length) != 0)
            continue;
        double const lens = static_cast<double>(entry.lens);
        double const film = entry.sensorWidth > 0.0f && std::isfinite(entry.sensorWidth)
                                ? static_cast<double>(entry.sensorWidth)
                                : blendFilmWidth;
        double const aspect = static_cast<double>(camera.mAspect);
        double const across = std::isfinite(aspect) && aspect > 0.0 && aspect < 1.0 ? film * aspect : film;
        if (std::isfinite(lens) && lens > 0.0)
            camera.mHorizontalFOV = static_cast<ai_real>(2.0 * std::atan(0.5 * across / lens));
        break;
    }
    return camera;
}

math::Mat4d cameraAxes(aiCamera const& camera)
{
    // The scene's camera looks along its local +z with +x to the right of
    // the image and +y down it; Assimp's looks along mLookAt with mUp up,
    // both in the frame of the camera's node, from mPosition. The rows of
    // the matrix are where the scene camera's axes go.
    math::Vec3d forward = vec(camera.mLookAt);
    double length = std::sqrt(dot(forward, forward));
    math::Vec3d up = vec(camera.mUp);
    if (!std::isfinite(length) || length < minLength) {
        forward = {0.0, 0.0, -1.0}; // Assimp's own default view
        length = 1.0;
    }
    forward = scaled(forward, 1.0 / length);
    up = {up[0] - forward[0] * dot(up, forward), up[1] - forward[1] * dot(up, forward),
          up[2] - forward[2] * dot(up, forward)};
    double upLength = std::sqrt(dot(up, up));
    if (!std::isfinite(upLength) || upLength < minLength) {
        // Looking straight along the up vector: any up across the view.
        math::Vec3d const other = std::abs(forward[1]) < 0.9 ? math::Vec3d{0.0, 1.0, 0.0} : math::Vec3d{1.0, 0.0, 0.0};
        up = cross(cross(forward, other), forward);
        upLength = std::sqrt(dot(up, up));
    }
    up = scaled(up, 1.0 / upLength);
    math::Vec3d const right = cross(forward, up);
    math::Vec3d const position = vec(camera.mPosition);
    bool const placed = std::isfinite(dot(position, position));
    return math::Mat4d{{right[0], right[1], right[2], 0.0, -up[0], -up[1], -up[2], 0.0, forward[0], forward[1],
                        forward[2], 0.0, placed ? position[0] : 0.0, placed ? position[1] : 0.0,
                        placed ? position[2] : 0.0, 1.0}};
}

std::optional<double> recordFieldOfView(aiCamera const& camera)
{
    double const fov = static_cast<double>(camera.mHorizontalFOV);
    if (!std::isfinite(fov) || fov < narrowestFov || fov > widestFov)
        return std::nullopt;
    return fov;
}

namespace {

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

std::vector<unsigned int> Importer::cameraOrder(std::string const& chosen) const
{
    aiScene const* const model = assimpScene;
    std::vector<unsigned int> order;
    if (!model || !model->mCameras)
        return order;
    for (unsigned int i = 0; i < model->mNumCameras; ++i)
        order.push_back(i);
    for (std::size_t i = 0; i < order.size() && !chosen.empty(); ++i) {
        aiCamera const* const camera = model->mCameras[order[i]];
        if (camera && camera->mName.length == chosen.size() &&
            std::memcmp(camera->mName.data, chosen.data(), chosen.size()) == 0) {
            std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(i),
                        order.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            break;
        }
    }
    return order;
}

void Importer::importCameras()
{
    aiScene const* const model = assimpScene;
    if (!model || !model->mCameras || model->mNumCameras == 0)
        return;
    String const steps("steps");
    String const xform("xform");
    bool const threeDs = ext.compareNoCase(String(".3ds")) == 0;
    // Assimp's Collada and FBX readers hand every camera on as a perspective
    // one; the files say which are orthographic. A .blend file's scene and
    // an FBX file's settings name the camera they look through; Collada and
    // 3DS files name none, and their first camera is the scene's.
    std::unordered_map<std::string, double> orthographic;
    std::string chosen;
    BlendSceneCamera blend;
    std::unordered_map<std::string, FbxCameraFacts::Aperture> apertures;
    std::vector<ThreeDsCameraKeys> const threeDsKeys =
        threeDs ? readThreeDsCameraKeys(pathInfo.canonical().buf()) : std::vector<ThreeDsCameraKeys>();
    if (ext.compareNoCase(String(".dae")) == 0) {
        orthographic = colladaExtrasOfFile().orthographicCameras;
    } else if (ext.compareNoCase(String(".fbx")) == 0) {
        FbxCameraFacts facts;
        readFbxLinks(pathInfo.canonical().buf(), &facts);
        orthographic = std::move(facts.orthographic);
        chosen = std::move(facts.defaultCamera);
        apertures = std::move(facts.apertures);
    } else if (ext.compareNoCase(String(".blend")) == 0) {
        blend = blendSceneOfFile();
        if (!blend.why.empty() && model->mNumCameras > 1)
            logWarning("The scene camera of '%s' cannot be read (%s); its first camera is used.", path.buf(),
                       blend.why.c_str());
        chosen = blend.name;
    }

    for (unsigned int const i : cameraOrder(chosen)) {
        aiCamera const* const record = model->mCameras[i];
        if (!record) {
            logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera");
            continue;
        }
        aiNode const* const node = findNode(model->mRootNode, record->mName);
        if (!node) {
            logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera node");
            continue;
        }
        aiCamera const camera =
            threeDs ? threeDsCameraAsMeant(aimedByKeys(*record, *node, threeDsKeys), !node->mTransformation.IsIdentity())
                    : fbxCameraAsMeant(blendCameraAsMeant(*record, blend.lenses), apertures);
        String const name(camera.mName.C_Str(), camera.mName.length);
        String const shown = name.isEmpty() ? String("aiNode") : name;
        String const key = freeName(makeKeyName(keyPrefix, shown, cameraTag(record), String("aiNode")));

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
        math::Mat4d const axes = cameraAxes(camera);
        outer[steps][0ull][xform] = placement;
        local[steps][0ull][xform] = axes;
        // A 3DS keyframer places a camera's children in the camera's own
        // frame, which looks down its -z with +y up: the scene camera's axes
        // with y and z turned round.
        if (threeDs && node->mNumChildren > 0) {
            math::Mat4d frame = axes;
            for (int i = 4; i < 11; ++i)
                if (i != 7)
                    frame[i] = -frame[i];
            cameraChildFrames[node] = frame;
        }

        Input lensStep = lens[steps][0ull];
        double const aspect = static_cast<double>(camera.mAspect);
        bool const recordAspect = std::isfinite(aspect) && aspect > 0.0;
        if (hasAspectWidth && hasAspectHeight)
            cam[String("resolution")] =
                math::Vec2d{static_cast<double>(aspectWidth), static_cast<double>(aspectHeight)};
        else if (recordAspect)
            cam[String("resolution")] = math::Vec2d{
                imageWidth, std::clamp(std::round(imageWidth / aspect), camera_limits::minResolution,
                                       camera_limits::maxResolution)};
        // One film width for the sensor and the lens worked out from the
        // record's angle: the file's, else the full frame's, its height the
        // image's shape (the record's aspect, else the camera's resolution).
        bool const modelFilm = hasFilmWidth && hasFilmHeight;
        double const sensorWidth = modelFilm ? static_cast<double>(filmWidth) : fullFrameWidth;
        if (modelFilm) {
            sensor[String("size")] = math::Vec2d{static_cast<double>(filmWidth), static_cast<double>(filmHeight)};
        } else {
            math::Vec2d const frame = cam[String("resolution")].asVec2();
            double const shape = recordAspect ? aspect : frame[0] > 0.0 && frame[1] > 0.0 ? frame[0] / frame[1] : 1.0;
            sensor[String("size")] = math::Vec2d{fullFrameWidth, fullFrameWidth / shape};
        }
        std::optional<double> const fov = recordFieldOfView(camera);
        if (hasFocalLength) {
            lensStep[String("focalLen")] = static_cast<double>(focalLength);
        } else if (fov) {
            // The lens that shows the record's angle across the sensor's width.
            if (std::optional<double> const focal = checkedCameraValue(
                    CameraQuantity::focalLength, 0.5 * sensorWidth / std::tan(0.5 * *fov),
                    String::format("field of view of camera '%s'", shown.buf()), path))
                lensStep[String("focalLen")] = *focal;
        }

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

        if (std::optional<math::Vec2d> const entries = aspectEntries(node->mMetaData, shown, path)) {
            cam[String("resolution")] = *entries;
            // The film takes the image's shape, so the record's angle spans
            // its width; without a record the full-frame film and normal lens.
            if (!modelFilm)
                sensor[String("size")] = fov ? math::Vec2d{fullFrameWidth, fullFrameWidth * (*entries)[1] / (*entries)[0]}
                                             : math::Vec2d{fullFrameWidth, fullFrameHeight};
            if (!hasFocalLength && !fov)
                lensStep[String("focalLen")] = normalFocalLength;
        }

        auto const parallel = orthographic.find(std::string(camera.mName.C_Str(), camera.mName.length));
        if (parallel != orthographic.end())
            makeParallel(cam, parallel->second, placement, shown);
    }
}

void Importer::makeParallel(Node& camera, double viewWidth, math::Mat4d const& placement, String const& shown)
{
    // The view's width in metres: the file's units through the camera's
    // own scale and the model's unit.
    double const scale =
        std::sqrt(placement[0] * placement[0] + placement[1] * placement[1] + placement[2] * placement[2]) *
        static_cast<double>(unitScale);
    double const span = viewWidth * scale;
    // The sensor's width spans the image's (its film fit); exporters mean
    // the width across the image's wider side.
    math::Vec2d const frame = camera[String("resolution")].asVec2();
    double const filmWidth = Node(camera[String("sensor")].asNode())[String("size")].asVec2()[0] * millimetre;
    double const across = frame[1] > frame[0] && frame[0] > 0.0 ? filmWidth * frame[1] / frame[0] : filmWidth;
    double const zoom = across / span;
    if (!std::isfinite(zoom) || !(zoom > 0.0)) {
        logWarning("The orthographic camera '%s' of '%s' has no usable width (%g); it is kept a perspective one.",
                   shown.buf(), path.buf(), viewWidth);
        return;
    }
    double const fitted = std::clamp(zoom, minZoom, maxZoom);
    if (fitted != zoom)
        logWarning("The orthographic camera '%s' of '%s' shows %g m across, past what a camera can; it shows %g m.",
                   shown.buf(), path.buf(), span, across / fitted);
    camera[String("projection")] = "parallel";
    camera[String("zoom")] = fitted;
    // Parallel rays pass no lens that could blur them.
    camera[String("pinhole")] = true;
}

} // namespace tq::quelt_sdk
