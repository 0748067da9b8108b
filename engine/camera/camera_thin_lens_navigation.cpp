// Interactive navigation of the thin-lens camera: only the position, the view
// point and the frame move; the focus distance stays. Runs while nothing
// renders.

#include "engine/camera/camera_thin_lens.h"

#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Turns v about the world y axis with the half-angle sine s and cosine c,
// then renormalises it.
float3 turnAboutWorldY(float3 v, float s, float c) noexcept
{
    float const k = 1.0f - 2.0f * s * s;
    float const m = 2.0f * s * c;
    float3 const r{v.x * k + v.z * m, v.y, v.z * k - v.x * m};
    return mul(r, fastInvLength(dot(r, r)));
}

} // namespace

void CameraThinLens::onWalk(float distance)
{
    position = madd(position, frame.normal, distance);
    viewPoint = madd(viewPoint, frame.normal, distance);
}

void CameraThinLens::onPan(float2 offset)
{
    float3 const delta = sub(mul(frame.tangent, offset.x), mul(frame.bitangent, offset.y));
    position = add(position, delta);
    viewPoint = add(viewPoint, delta);
}

void CameraThinLens::onRotateByAxisX(float angle)
{
    float3 const axis = frame.tangent;
    frame.bitangent.rotateByAxis(axis, angle);
    frame.normal.rotateByAxis(axis, angle);
    viewPoint = madd(position, frame.normal, focusDistance);
}

void CameraThinLens::onRotateByAxisY(float angle)
{
    float const s = std::sin(angle * 0.5f);
    float const c = std::cos(angle * 0.5f);
    frame.tangent = turnAboutWorldY(frame.tangent, s, c);
    frame.bitangent = turnAboutWorldY(frame.bitangent, s, c);
    frame.normal = turnAboutWorldY(frame.normal, s, c);
    viewPoint = madd(position, frame.normal, focusDistance);
}

void CameraThinLens::onRotatePhiAroundPoint(float3 const&, float angle)
{
    position.rotateByAxis(float3{0.0f, 1.0f, 0.0f}, angle);
    onRotateByAxisY(angle);
}

void CameraThinLens::onRotateThetaAroundPoint(float3 const&, float angle)
{
    float3 const axis = frame.tangent;
    position.rotateByAxis(axis, angle);
    onRotateByAxisX(angle);
}

} // namespace tq::quelt
