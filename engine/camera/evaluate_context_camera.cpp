// The camera part of the evaluation context: what node procedures may know
// of the render camera, and the screen projection they reach it through.
//
// The path tracer sets the camera once a path, at its first hit whose
// material evaluates inputs there, so both stay free of allocation and use
// the same approximate reciprocals as the rest of the per-sample code.

#include "engine/base/evaluate_context.h"

#include "engine/base/tangent_frame.h"
#include "engine/camera/camera.h"
#include "engine/util/fast_length.h"

namespace tq::quelt {

namespace {

// 1/x from the processor's estimate refined by one Newton step.
float reciprocal(float x) noexcept
{
#if defined(TQ_RECIPROCAL_ESTIMATE_SSE)
    float const r = _mm_cvtss_f32(rcpEstimate4(_mm_set_ss(x)));
    return r * (2.f - x * r);
#else
    return 1.f / x;
#endif
}

void setRow(math::Mat4f& m, int row, float3 v, float w)
{
    m.m[row * 4 + 0] = v.x;
    m.m[row * 4 + 1] = v.y;
    m.m[row * 4 + 2] = v.z;
    m.m[row * 4 + 3] = w;
}

} // namespace

void EvaluateContext::setCamera(Camera const& camera)
{
    TangentFrame const& frame = camera.onGetTangentFrame();
    float3 const p = camera.onPosition();
    float3 const v = camera.onViewPoint();

    camCtxPtr = &cam;
    cam.camera = &camera;
    float3 const d{v.x - p.x, v.y - p.y, v.z - p.z};
    // 0 when the view point sits on the camera.
    cam.viewDistance = fastLength(d.x * d.x + d.y * d.y + d.z * d.z);
    cam.focalLength = camera.onGetFocalLength();
    float2 const sensorSize = camera.onGetSensorSize();
    cam.sensorSize = math::Vec2f{sensorSize.x, sensorSize.y};
    cam.resolution = math::PosT<2, std::uint32_t>{camera.sensor.resolution.x, camera.sensor.resolution.y};
    setRow(cam.cameraToWorld, 0, frame.tangent, 0.f);
    setRow(cam.cameraToWorld, 1, frame.bitangent, 0.f);
    setRow(cam.cameraToWorld, 2, frame.normal, 0.f);
    setRow(cam.cameraToWorld, 3, p, 1.f);
    cam.screenUV = impl_cameraGetScreenUV;
}

bool impl_cameraGetScreenUV(void const* camera, math::Pos3d point, math::Pos2d* uv)
{
    if (!camera || !uv)
        return false;
    Camera const& c = *static_cast<Camera const*>(camera);
    // The camera projects in single precision; rounding here first makes the
    // answer independent of digits it would not see.
    double3 const rounded{static_cast<double>(static_cast<float>(point[0])),
                          static_cast<double>(static_cast<float>(point[1])),
                          static_cast<double>(static_cast<float>(point[2]))};
    double distance = 0.0;
    float2 device{0.f, 0.f};
    if (!c.onProjectToDevice(distance, device, rounded)) {
        *uv = math::Pos2d{0.0, 0.0};
        return false;
    }
    float const width = static_cast<float>(c.sensor.resolution.x);
    float const height = static_cast<float>(c.sensor.resolution.y);
    *uv = math::Pos2d{static_cast<double>(device.x * reciprocal(width)),
                      static_cast<double>(device.y * reciprocal(height))};
    return true;
}

} // namespace tq::quelt
