// Stand-in for the camera part of the evaluation context.
//
// Not done yet: the camera's view distance, focal length, sensor size, frame
// and projection are not copied (the render camera does not offer them yet);
// node procedures see the default camera with the render resolution.

#include "engine/base/evaluate_context.h"

#include "engine/camera/camera.h"

namespace tq::quelt {

void EvaluateContext::setCamera(Camera const& camera)
{
    cam.camera = &camera;
    cam.resolution = math::PosT<2, std::uint32_t>{camera.sensor.resolution.x, camera.sensor.resolution.y};
    camCtxPtr = &cam;
}

} // namespace tq::quelt
