// The shared hit records and side tests of the flat round shapes.

#include "engine/geometry/round_flat.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt::impl {

// Maps uv to points of the local z = 0 plane and back, completes hit records from the uv Embree
// stored, and tests which side of a plane the shape can reach. roundHit builds its world point
// from the uv through roundPointOfUv and the instance matrix, not from the ray distance. Both
// reach tests first reject points at or below local z = 0, and the BPT form then defers to
// roundReachesSide.
float3 roundPointOfUv(float radius, float2 uv) noexcept
{
    return float3{(uv.x - 0.5f) * 2.f * radius, (0.5f - uv.y) * 2.f * radius, 0.f};
}

float2 roundUvOfPoint(float radius, float3 p) noexcept
{
    // A zero radius gives k = 0, so each point maps to the centre uv (0.5, 0.5) instead of
    // dividing by zero. With radius 2, k is 0.25 and the point (2, 0) maps to (1, 0.5).
    float const k = radius != 0.f ? 0.5f / radius : 0.f;
    return float2{0.5f + p.x * k, 0.5f - p.y * k};
}

float roundLocalZ(Instance const& instance, float3 p) noexcept
{
    auto const& m = instance.inverseMatrixF.m;
    return m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
}

bool roundHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
              Instance const& instance, float radius)
{
    float3 n = instance.planeNormal;
    bool const front = faceRay(n, rh.ray);
    float2 const uv{rh.hit.u, rh.hit.v};
    localPoint = roundPointOfUv(radius, uv);
    float3 const p = transformPoint(instance.matrixF.m, localPoint);
    // The normal must already be turned to the ray here, since both the hit point and the tangent
    // frame are built on it.
    fillHitPoint(hp, p, n, rh.ray.tfar);
    fillUvs(uvs, uv);
    frame = TangentFrame(n, instanceTangent(instance));
    return front;
}

bool roundSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance, bool wantUvs)
{
    normal = instance.planeNormal;
    bool const front = faceRay(normal, rh.ray);
    if (wantUvs)
        fillUvs(uvs, float2{rh.hit.u, rh.hit.v});
    return front;
}

void roundNormals(float3& shadingNormal, float3& geometricNormal, Matrix4d const& m) noexcept
{
    double3 const row{m.m[2][0], m.m[2][1], m.m[2][2]};
    double const len = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    // A zero third row has no direction, so +z stands in and no division by zero occurs.
    float3 const n = len > 0.0 ? float3{float(row.x / len), float(row.y / len), float(row.z / len)}
                               : float3{0.f, 0.f, 1.f};
    shadingNormal = n;
    geometricNormal = n;
}

double3 roundImpactPosition(float radius, Impact const& impact, Instance const& instance) noexcept
{
    double const r = radius;
    // The uv is widened before the arithmetic, so the single-precision rounding of roundPointOfUv
    // does not enter.
    double3 const local{(double(impact.uv.x) - 0.5) * 2.0 * r, (0.5 - double(impact.uv.y)) * 2.0 * r, 0.0};
    return transformPoint(instance.matrix, local);
}

bool roundReachesSide(float radius, float3 point, float3 normal, Instance const& instance, bool front) noexcept
{
    // Written as a negated comparison so that NaN is rejected along with points on the plane.
    if (!(roundLocalZ(instance, point) > 0.f))
        return false;
    float3 const n = front ? normal : mul(normal, -1.f);
    auto const& m = instance.matrixF.m;
    // The plane's normal in local space: the transpose of the local-to-world
    // matrix carries plane normals back.
    float3 const local{m[0][0] * n.x + m[1][0] * n.y + m[2][0] * n.z, m[0][1] * n.x + m[1][1] * n.y + m[2][1] * n.z,
                       m[0][2] * n.x + m[1][2] * n.y + m[2][2] * n.z};
    float3 const p = transformPoint(instance.inverseMatrixF.m, point);
    // The circle's farthest point along that normal is radius · |local|
    // along it; the normal is not unit under a scaling transform.
    float const len = std::sqrt(dot(local, local));
    // With radius 1, an identity instance and normal (1, 0, 0), the point (0.5, 0, 1) gives 1 -
    // 0.5 = 0.5 and passes, while (1, 0, 1) gives 0 and fails.
    return radius * len - dot(p, local) > 0.f;
}

bool roundReachesSideBPT(float radius, float3 point, float3 normal, Instance const& instance, bool front,
                         bool both) noexcept
{
    if (!(roundLocalZ(instance, point) > 0.f))
        return false;
    // When either side will do, being above the lit side is enough; with front false, both changes
    // nothing.
    if (front && both)
        return true;
    return roundReachesSide(radius, point, normal, instance, front);
}

} // namespace tq::quelt::impl
