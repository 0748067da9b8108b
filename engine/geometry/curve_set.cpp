// Curve sets: their Embree curve geometry on shared buffers, their bounds,
// and the hit records of round tubes and of flat ribbons.

#include "engine/geometry/curve_set.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Below this the viewing direction runs along a ribbon's tangent and gives
// it no facing of its own.
constexpr float parallelLimit = 1e-6f;

// The unit vector back along the ray.
float3 towardsOrigin(float dx, float dy, float dz) noexcept
{
    float const length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.f))
        return float3{0.f, 0.f, 1.f};
    float const inv = -1.f / length;
    return float3{dx * inv, dy * inv, dz * inv};
}

// A ribbon's facing. Embree reports the ribbon's tangent as its normal: the
// direction back to the viewer made perpendicular to that tangent faces the
// viewer as far as a ribbon can. `side` receives the unit vector across the
// ribbon when there is one.
float3 ribbonNormal(float3 tangent, float3 back, float3& side, bool& hasSide) noexcept
{
    float3 const c = cross(tangent, back);
    float const length = std::sqrt(dot(c, c));
    hasSide = length >= parallelLimit;
    if (!hasSide)
        return back;
    side = mul(c, 1.f / length);
    return impl::normalisedFast(cross(side, tangent));
}

// The curve's own parameters as a texture coordinate: a ribbon's v runs
// across it from -1 to 1.
float2 curveParameters(bool flat, RTCHit const& hit) noexcept
{
    if (flat)
        return float2{0.5f * hit.v - 0.5f, 1.f - hit.u};
    return float2{hit.u, hit.v};
}

} // namespace

CurveSet::~CurveSet()
{
    segments.free();
    controlPoints.free();
    normals.free();
    curveUvs.free();
}

void CurveSet::updateBoundingBox() noexcept
{
    Bbox box = Bbox::empty();
    for (float4 const& p : controlPoints) {
        box.min = min(box.min, float3{p.x - p.w, p.y - p.w, p.z - p.w});
        box.max = max(box.max, float3{p.x + p.w, p.y + p.w, p.z + p.w});
    }
    bounds = box;
}

std::uint64_t CurveSet::onGetNumElements() const
{
    return segments.size;
}

void CurveSet::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                                Matrix4d const& m) const
{
    float3 out = impl::localNormalToWorld(m, impact.normal);
    if (flat) {
        float3 side;
        bool hasSide;
        out = ribbonNormal(out, towardsOrigin(float(ray.direction.x), float(ray.direction.y), float(ray.direction.z)),
                           side, hasSide);
    }
    shadingNormal = out;
    geometricNormal = out;
}

bool CurveSet::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                           bool wantUvs) const
{
    float3 const n = impl::localNormalToWorld(instance.inverseMatrixF.m, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
    bool front = true;
    if (flat) {
        float3 side;
        bool hasSide;
        normal = ribbonNormal(n, towardsOrigin(rh.ray.dir_x, rh.ray.dir_y, rh.ray.dir_z), side, hasSide);
    } else {
        normal = n;
        front = impl::faceRay(normal, rh.ray);
    }
    if (wantUvs)
        impl::fillUvs(uvs, curveUvs.size != 0 ? curveUvs[rh.hit.primID] : curveParameters(flat, rh.hit));
    return front;
}

bool CurveSet::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                     Instance const& instance, Material const&) const
{
    float3 const p = impl::hitPosition(rh);
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float3 n = impl::localNormalToWorld(instance.inverseMatrixF.m, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
    bool front = true;
    float3 hitNormal;
    if (flat) {
        // Ribbons have no back: seen from anywhere they show their front.
        float3 side;
        bool hasSide;
        hitNormal = ribbonNormal(n, towardsOrigin(rh.ray.dir_x, rh.ray.dir_y, rh.ray.dir_z), side, hasSide);
        if (hasSide) {
            frame.normal = hitNormal;
            frame.tangent = n;
            frame.bitangent = side;
        } else {
            frame.set(hitNormal);
        }
    } else {
        front = impl::faceRay(n, rh.ray);
        hitNormal = n;
        frame = TangentFrame(n, float3{1.f, 0.f, 0.f});
    }
    impl::fillHitPoint(hp, p, hitNormal, rh.ray.tfar);
    impl::fillUvs(uvs, curveUvs.size != 0 ? curveUvs[rh.hit.primID] : curveParameters(flat, rh.hit));
    return front;
}

void CurveSet::onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const&) const
{
    double const t = impact.distance;
    position = double3{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                       ray.origin.z + t * ray.direction.z};
}

void CurveSet::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, uv);
}

float4 CurveSet::onComputeTangent(Impact const&, Matrix4d const&, std::uint32_t) const
{
    return float4{1.f, 0.f, 0.f, 1.f};
}

void CurveSet::onSetupEmbree(RTCDevice device)
{
    if (!impl::newRobustScene(*this, device))
        return;
    RTCGeometry geometry =
        rtcNewGeometry(device, flat ? RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE : RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE);
    if (geometry == nullptr) {
        rtcCommitScene(embreeScene);
        return;
    }
    // An empty set shares empty buffers: a geometry of no primitives.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, segments.data, 0,
                               sizeof(std::uint32_t), static_cast<std::size_t>(segments.size));
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, controlPoints.data, 0,
                               sizeof(float4), static_cast<std::size_t>(controlPoints.size));
    // The installed kernel takes normals only on normal-oriented curves and
    // refuses them here with an invalid-argument error; the curves then
    // build without them. No curve set of the engine fills them yet.
    if (normals.size != 0)
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_NORMAL, 0, RTC_FORMAT_FLOAT3, normals.data, 0,
                                   sizeof(float3), static_cast<std::size_t>(normals.size));
    rtcCommitGeometry(geometry);
    embreeGeometryId = rtcAttachGeometry(embreeScene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(embreeScene);
}

} // namespace tq::quelt
