// The camera step of an update: the active camera is checked, the engine
// camera of its lens class chosen and rebuilt from the camera's path.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tq::quelt {

namespace {

// A resolution component rounded to whole pixels, halves away from zero.
// NaN and values outside the signed 64-bit range have no pixel count.
bool toPixels(double value, long long& pixels)
{
    double const rounded = std::round(value);
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return false;
    pixels = static_cast<long long>(rounded);
    return true;
}

// The component as the resolution message shows it: whole pixels when it has
// a pixel count, else the value as it was given.
std::string pixelText(double value)
{
    char text[64];
    long long pixels = 0;
    if (toPixels(value, pixels))
        std::snprintf(text, sizeof text, "%lld", pixels);
    else
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool enoughPixels(double value)
{
    long long pixels = 0;
    return toPixels(value, pixels) && pixels >= 32;
}

} // namespace

bool Scene::updateSdkSceneCamera(UpdateFlags& flags)
{
    cameraNode = sdkScene.camera();
    if (cameraNode.isNull()) {
        logError("No active camera found in the scene.");
        return false;
    }
    cameraPath = sdkScene.cameraPath();
    if (cameraPath.isNull()) {
        logError("No parent xform found for the current camera '%s'.", cameraNode.name().buf());
        return false;
    }
    quelt_sdk::Node const leaf = cameraPath.leaf();
    if (leaf.get() != cameraNode.get()) {
        logError("Camera path refers to the wrong camera (expected '%s', found '%s')", cameraNode.name().buf(),
                 leaf.name().buf());
        return false;
    }

    bool const moveOnly = !flags.camera && flags.cameraXform && !flags.anyBesidesCamera();

    if (!moveOnly) {
        quelt_sdk::Node const lens = cameraNode.findInput(String("lens")).asNode(true, nullptr);
        if (lens.isNull()) {
            logError("Cannot render with camera '%s' as it has no lens.", cameraNode.name().buf());
            return false;
        }
        quelt_sdk::Node const sensor = cameraNode.findInput(String("sensor")).asNode(true, nullptr);
        if (sensor.isNull()) {
            logError("Cannot render with camera '%s' as it has no sensor.", cameraNode.name().buf());
            return false;
        }
        math::Vec2d const resolution = cameraNode.findInput(String("resolution")).asVec2(true, nullptr);
        if (!enoughPixels(resolution[0]) || !enoughPixels(resolution[1])) {
            logError("Cannot render camera '%s' as has resolution %s x %s (minimum: 32 x 32).",
                     cameraNode.name().buf(), pixelText(resolution[0]).c_str(), pixelText(resolution[1]).c_str());
            return false;
        }
        math::Vec2d const size = sensor.findInput(String("size")).asVec2(true, nullptr);
        if (!(size[0] >= 0.001) || !(size[1] >= 0.001)) {
            logError("Cannot render sensor '%s' as it has size %f x %f (minimum: 0.001 x 0.001).",
                     sensor.name().buf(), size[0], size[1]);
            return false;
        }
        camera = lens.isTypeOf(String("thickLens")) ? static_cast<Camera*>(&thickLensCamera)
                                                    : static_cast<Camera*>(&thinLensCamera);
    }

    (void)camera->onCreate(cameraPath, interactiveMode, !rireriBased);
    return true;
}

} // namespace tq::quelt
