// The camera a scene made from a file renders through (see
// default_camera_rig.h), and the model importer's use of it.

#include "quelt_sdk/import/default_camera_rig.h"

#include "quelt_sdk/import/importer.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/camera_navigation.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk {

namespace {

constexpr double defaultWidth = 800.0;
constexpr double defaultHeight = 600.0;
char const responseCurve[] = "AGFACHROME_RSX2_200CD";
constexpr double responseExposureBias = 0.5;
constexpr double responseBurn = 100.0;
// -110 degrees about x, then -30 about z: the camera's z axis, the way it
// looks, comes out 20 degrees below the horizon, turned 30 degrees from +y
// towards +x.
constexpr double viewAboutX = -1.9198621771937625;
constexpr double viewAboutZ = -0.5235987755982988;
// Values below this count as zero: a lens that holds one has no aperture or
// no focus to speak of.
constexpr double nearZero = 1e-12;
constexpr double closedFStop = 22.0;
// The focus of a model that sits at the origin and has no size.
constexpr double fallbackFocus = 10.0;
constexpr unsigned long long noInstance = ~0ull;

// The point (x, y, z, 1) through m, translation in elements 12 to 14.
math::Vec3d transformPoint(math::Mat4d const& m, double x, double y, double z)
{
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

bool isFinite(math::Vec3d const& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Widens lo towards a and hi towards b, leaving out a point at no finite
// place, which would leave nothing to frame.
void widen(ModelBox& box, math::Vec3d const& a, math::Vec3d const& b)
{
    for (int c = 0; c < 3; ++c) {
        if (isFinite(a))
            box.lo[c] = std::min(box.lo[c], a[c]);
        if (isFinite(b))
            box.hi[c] = std::max(box.hi[c], b[c]);
    }
}

Node makeDefaultCamera(Scene& scene)
{
    Node camera = scene.createNode(String("camera"), String("camera"), String("Camera"));
    camera[String("pinhole")] = true;
    camera[String("resolution")] = math::Vec2d{defaultWidth, defaultHeight};
    camera[String("sensor")] = scene.createNode(String("sensor"), String(), String());
    camera[String("lens")] = scene.createNode(String("thinLens"), String(), String());
    camera[String("sensor")][String("tonemapping")] = scene.createNode(String("cameraResponse"), String(), String());
    camera[String("sensor")][String("tonemapping")][String("model")] = responseCurve;
    camera[String("sensor")][String("tonemapping")][String("exposureBias")] = responseExposureBias;
    camera[String("sensor")][String("tonemapping")][String("burn")] = responseBurn;
    return camera;
}

// A lens framed on nothing, or never framed, would render with no aperture
// or focus on the camera itself.
void correctLens(Node& camera, Path const& cameraPath, math::Vec3d const& centre)
{
    Input step = camera[String("lens")][String("steps")][0ull];
    Input fStop = step[String("fStop")];
    if (!(std::fabs(fStop.asReal(false)) >= nearZero))
        fStop = closedFStop;
    Input focus = step[String("focusDist")];
    if (std::fabs(focus.asReal(false)) >= nearZero)
        return;
    bool const centred = std::fabs(centre[0]) < nearZero && std::fabs(centre[1]) < nearZero &&
                         std::fabs(centre[2]) < nearZero;
    if (centred) {
        focus = fallbackFocus;
        return;
    }
    math::Mat4d const at = cameraPath.transform(0.0, noInstance);
    double const dx = centre[0] - at[12];
    double const dy = centre[1] - at[13];
    double const dz = centre[2] - at[14];
    focus = std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

math::Vec3d ModelBox::centre() const
{
    return {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
}

double ModelBox::radius() const
{
    double const dx = hi[0] - lo[0];
    double const dy = hi[1] - lo[1];
    double const dz = hi[2] - lo[2];
    return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

ModelBox measureMeshes(Node const& world, MeshCorners corners)
{
    ModelBox box;
    for (Path const& path : world.paths(String("mesh"), false)) {
        Node const mesh = path.leaf();
        math::Mat4d const m = path.transform(0.0, noInstance);
        // Looked up, not made: a mesh without a box gets no stray input and
        // reads as its origin, so its path still counts.
        math::Pos3d const a = mesh.findInput(String("bboxMin")).asPos3(false);
        math::Pos3d const b = mesh.findInput(String("bboxMax")).asPos3(false);
        if (corners == MeshCorners::stored) {
            widen(box, transformPoint(m, a[0], a[1], a[2]), transformPoint(m, b[0], b[1], b[2]));
            continue;
        }
        for (int corner = 0; corner < 8; ++corner) {
            math::Vec3d const p =
                transformPoint(m, (corner & 1) ? b[0] : a[0], (corner & 2) ? b[1] : a[1], (corner & 4) ? b[2] : a[2]);
            widen(box, p, p);
        }
    }
    return box;
}

SceneCameraEnd ensureSceneCamera(Scene& scene, Node* rigCamera)
{
    Node settings = scene.settings(true);
    if (scene.cameraPath())
        return SceneCameraEnd::kept;
    PathVector const visible = scene.paths(String("camera"), true);
    if (!visible.empty()) {
        settings[String("camera")] = visible.front().leaf();
        if (scene.cameraPath())
            return SceneCameraEnd::adopted;
    }
    // Cameras the file brought that are all hidden frame nothing: the scene
    // gets the default rig as a model without cameras does.
    Node camera = makeDefaultCamera(scene);
    String const steps("steps");
    String const xform("xform");
    Node view = scene.createNode(xform, String("camera") + "_xf", String("Camera"));
    Node place = scene.createNode(xform, String("camera") + "_xfl", String("local"));
    camera.parentTo(place);
    place.parentTo(view);
    view[steps][0ull][xform] = math::Mat4d::makeRotation<double>(viewAboutX, 0.0, viewAboutZ, "xyz");
    Node world = scene.world(true);
    world[String("children")].appendElement() = view;
    scene.settings(true)[String("camera")] = camera;
    if (rigCamera)
        *rigCamera = camera;
    return SceneCameraEnd::built;
}

void frameSceneCamera(Scene& scene, Node camera, ModelBox const& box)
{
    Path const cameraPath = scene.cameraPath();
    math::Vec3d const centre = box.centre();
    zoomExtents(cameraPath, centre, box.radius());
    correctLens(camera, cameraPath, centre);
}

void Importer::ensureCameraPath()
{
    Node camera;
    if (ensureSceneCamera(scene, &camera) == SceneCameraEnd::built)
        frameSceneCamera(scene, camera, measureMeshes(scene.world(true), MeshCorners::all));
}

} // namespace tq::quelt_sdk
