// Interactive navigation shared by the thin- and thick-lens cameras: only the
// position, the view point and the frame move; the focus distance stays.

#include "engine/camera/camera_navigation.h"

#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt::navigation {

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

void walk(NavigationPose pose, float distance) noexcept
{
    pose.position = madd(pose.position, pose.frame.normal, distance);
    pose.viewPoint = madd(pose.viewPoint, pose.frame.normal, distance);
}

void pan(NavigationPose pose, float2 offset) noexcept
{
    float3 const delta = sub(mul(pose.frame.tangent, offset.x), mul(pose.frame.bitangent, offset.y));
    pose.position = add(pose.position, delta);
    pose.viewPoint = add(pose.viewPoint, delta);
}

void rotateByAxisX(NavigationPose pose, float angle) noexcept
{
    float3 const axis = pose.frame.tangent;
    pose.frame.bitangent.rotateByAxis(axis, angle);
    pose.frame.normal.rotateByAxis(axis, angle);
    pose.viewPoint = madd(pose.position, pose.frame.normal, pose.focusDistance);
}

void rotateByAxisY(NavigationPose pose, float angle) noexcept
{
    float const s = std::sin(angle * 0.5f);
    float const c = std::cos(angle * 0.5f);
    pose.frame.tangent = turnAboutWorldY(pose.frame.tangent, s, c);
    pose.frame.bitangent = turnAboutWorldY(pose.frame.bitangent, s, c);
    pose.frame.normal = turnAboutWorldY(pose.frame.normal, s, c);
    pose.viewPoint = madd(pose.position, pose.frame.normal, pose.focusDistance);
}

void rotatePhiAroundOrigin(NavigationPose pose, float angle) noexcept
{
    pose.position.rotateByAxis(float3{0.0f, 1.0f, 0.0f}, angle);
    rotateByAxisY(pose, angle);
}

void rotateThetaAroundOrigin(NavigationPose pose, float angle) noexcept
{
    float3 const axis = pose.frame.tangent;
    pose.position.rotateByAxis(axis, angle);
    rotateByAxisX(pose, angle);
}

} // namespace tq::quelt::navigation
