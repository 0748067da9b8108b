// A "UsdTransform2d" shader as the "texform" node carrying a texture's
// coordinates. A transform that changes nothing becomes no node, so the
// texture it feeds keeps the native default coordinates.

#include "usd/importer_usd.h"

#include "core/math/tq_math_vec.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/shading_call.h"

#include <cmath>

namespace tq::quelt_sdk {

namespace {

// Below these the transform counts as none: the rotation in degrees as the
// shader holds it (single precision), the scale and offset in texture
// units.
constexpr float rotationTolerance = 1e-5f;
constexpr double lengthTolerance = 1e-12;

// A value that is not a number counts as within its tolerance.
bool beyond(double deviation, double tolerance)
{
    return std::fabs(deviation) >= tolerance;
}

// The native transform's pivot in "usd" mode: the texture's lower left
// corner, where USD rotates and scales about.
constexpr math::Vec2d usdCenter{0.0, 1.0};

} // namespace

Node ImporterUsd::readTransform2d(ShadingCall const& call)
{
    math::Vec2d in{0.0, 0.0};
    float rotation = 0.0f;
    math::Vec2d scale{1.0, 1.0};
    math::Vec2d translation{0.0, 0.0};
    // Every input is read for its source's sake too; no node of a source
    // reaches the transform.
    readConnection(call.material, call.parent, call.shader, String("in"), in);
    readConnection(call.material, call.parent, call.shader, String("rotation"), rotation);
    readConnection(call.material, call.parent, call.shader, String("scale"), scale);
    readConnection(call.material, call.parent, call.shader, String("translation"), translation);

    bool const identity = !(std::fabs(rotation) >= rotationTolerance) && !beyond(1.0 - scale[0], lengthTolerance) &&
                          !beyond(1.0 - scale[1], lengthTolerance) && !beyond(translation[0], lengthTolerance) &&
                          !beyond(translation[1], lengthTolerance);
    if (identity)
        return Node();
    Node texform = findOrCreateNode(nullptr, String("texform"), call.baseName, call.displayName + " (texform)");
    texform[String("mode")] = "usd";
    texform[String("rotate")] = static_cast<double>(rotation);
    texform[String("repeat")] = scale;
    texform[String("offset")] = translation;
    texform[String("center")] = usdCenter;
    return texform;
}

} // namespace tq::quelt_sdk
