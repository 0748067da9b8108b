// The regular polygon: its ray test on Embree user geometry, its hit
// records, its area and the uniform area samples that lights take of it.

#include "engine/geometry/polygon_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/round_flat.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Rays flatter than this against the plane never reach it in float.
constexpr float parallelDirection = 1e-16f;
// Areas below this count as none.
constexpr double smallestArea = 1e-24;
// Half the thickness of the bounding box, which must not be flat.
constexpr float boundsSliver = 1e-24f;

bool testPolygon(void const* shape, RTCRay const& ray, impl::UserCandidate& c)
{
    float t = 0.f;
    float2 uv;
    if (!static_cast<PolygonalSurface const*>(shape)->intersect(ray, t, uv))
        return false;
    c.t = t;
    // The plane's own axis, in local space as the intersection works.
    c.normal = float3{0.f, 0.f, 1.f};
    c.uv = uv;
    c.element = 0;
    return true;
}

// The fan triangle that holds angle φ in [0, 2π): an angle a hair below 2π
// can round up to `sides`, which belongs to the last triangle.
std::uint32_t sectorOf(std::uint32_t sides, float fraction) noexcept
{
    auto const k = static_cast<std::uint32_t>(float(sides) * fraction);
    return std::min(k, sides - 1);
}

InstanceEmitterData const* emitterDataOf(Instance const* instance) noexcept
{
    return instance != nullptr ? instance->emitterData : nullptr;
}

// The polygon can be sampled only with an area to divide by.
bool hasArea(InstanceEmitterData const* data) noexcept
{
    return data != nullptr && data->totalArea >= smallestArea;
}

} // namespace

void PolygonalBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    float const r = std::fabs(static_cast<PolygonalSurface const*>(args->geometryUserPtr)->radius);
    impl::writeBounds(args, Bbox{{-r, -r, -boundsSliver}, {r, r, boundsSliver}});
}

void PolygonalIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testPolygon);
}

// Shadow rays meet the same test.
void PolygonalOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testPolygon);
}

bool PolygonalSurface::intersect(RTCRay const& ray, float& t, float2& uv) const noexcept
{
    if (!(std::fabs(ray.dir_z) >= parallelDirection))
        return false;
    float const d = -ray.org_z / ray.dir_z;
    if (!(d > ray.tnear && d < ray.tfar))
        return false;
    float const hx = ray.org_x + d * ray.dir_x;
    float const hy = ray.org_y + d * ray.dir_y;
    // The circle itself counts as inside.
    if (!(hx * hx + hy * hy <= radius * radius))
        return false;
    if (!isDisk()) {
        float phi = std::atan2(hy, hx);
        if (phi < 0.f)
            phi += twoPiF;
        float const a = twoPiF / float(sides);
        float const theta0 = float(sectorOf(sides, invTwoPiF * phi)) * a;
        float const theta1 = theta0 + a;
        float const p0x = radius * std::cos(theta0), p0y = radius * std::sin(theta0);
        float const p1x = radius * std::cos(theta1), p1y = radius * std::sin(theta1);
        // Strictly left of the edge P0 → P1: a point on the edge misses, so
        // neighbouring polygons never both claim it.
        if (!((p1x - p0x) * (hy - p0y) - (p1y - p0y) * (hx - p0x) > 0.f))
            return false;
    }
    t = d;
    uv = impl::roundUvOfPoint(radius, float3{hx, hy, 0.f});
    return true;
}

float3 PolygonalSurface::areaPoint(float x, float2 u) const noexcept
{
    if (isDisk()) {
        float2 const polar = concentricDiskPolar(u);
        float const r = polar.x * radius;
        return float3{r * std::cos(polar.y), r * std::sin(polar.y), 0.f};
    }
    float const theta0 = float(sectorOf(sides, x)) * sectorAngle;
    float const theta1 = theta0 + sectorAngle;
    // Uniform in the triangle (vertex 0, vertex 1, centre): the square root
    // spreads the first coordinate by the triangle's growing width.
    float const q = u.x < FLT_MIN ? 0.f : std::sqrt(u.x);
    float const w0 = (1.f - q) * radius;
    float const w1 = (1.f - u.y) * q * radius;
    return float3{w0 * std::cos(theta0) + w1 * std::cos(theta1), w0 * std::sin(theta0) + w1 * std::sin(theta1), 0.f};
}

std::uint64_t PolygonalSurface::onGetNumElements() const
{
    return 1;
}

// The plane's local normal is +z wherever it was hit, so the impact's own
// normal is not needed.
void PolygonalSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&, Impact const&,
                                        Matrix4d const& m) const
{
    impl::roundNormals(shadingNormal, geometricNormal, m);
}

bool PolygonalSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                                   bool wantUvs) const
{
    return impl::roundSimpleHit(normal, uvs, rh, instance, wantUvs);
}

bool PolygonalSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                             Instance const& instance, Material const&) const
{
    return impl::roundHit(localPoint, hp, frame, uvs, rh, instance, radius);
}

void PolygonalSurface::onUpdateImpact(double3& position, Impact& impact, Ray const&, Instance const& instance) const
{
    position = impl::roundImpactPosition(radius, impact, instance);
}

// Sample and hit uvs are already the texture coordinates.
void PolygonalSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, uv);
}

void PolygonalSurface::onPrecomputeAreas(Instance& instance)
{
    float const s = instance.meanScale;
    double area = 0.0;
    if (isDisk()) {
        float const r = radius * s;
        area = piF * r * r;
    } else {
        // The fan of equal triangles (centre, vertex 0, vertex 1), each
        // measured through the placement's linear part.
        auto const& m = instance.matrixF.m;
        auto linear = [&m](float3 v) {
            return float3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
        };
        float3 const p0 = linear(float3{radius, 0.f, 0.f});
        float3 const p1 = linear(float3{radius * std::cos(sectorAngle), radius * std::sin(sectorAngle), 0.f});
        area = float(sides) * 0.5f * length(cross(p0, sub(p1, p0)));
    }
    impl::storeAreas(instance, &area, 1, s);
    if (instance.emitterData != nullptr)
        instance.emitterData->inverseArea = instance.emitterData->inverseTotalArea;
}

bool PolygonalSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const
{
    InstanceEmitterData const* data = instance.emitterData;
    if (!hasArea(data))
        return false;
    float3 const local = areaPoint(x, u);
    float3 const p = impl::transformPoint(instance.matrixF.m, local);
    sample.position = double3{p.x, p.y, p.z};
    sample.uv = impl::roundUvOfPoint(radius, local);
    auto const& inv = instance.inverseMatrixF.m;
    sample.normal = impl::normalisedFast(float3{inv[2][0], inv[2][1], inv[2][2]});
    sample.pdf = double(float(1.0 / data->totalArea));
    sample.element = 0;
    return true;
}

void PolygonalSurface::onPrepareOptimizedEmitter(Instance& instance)
{
    impl::preparePlanarEmitter(instance);
}

bool PolygonalSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float x, float2 u) const
{
    InstanceEmitterData const* data = emitterDataOf(sample.instance);
    // Without area there is no density to divide by.
    if (!hasArea(data))
        return false;
    Instance const& instance = *sample.instance;
    float3 const local = areaPoint(x, u);
    float3 const p = impl::transformPoint(instance.matrixF.m, local);
    sample.flags |= SampleEmitterDL::flagAreaBased;
    return sample.setGlobal(hitPoint, p, instance.planeNormal, impl::roundUvOfPoint(radius, local),
                            float(data->inverseArea), 0);
}

bool PolygonalSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    InstanceEmitterData const* data = emitterDataOf(pdf.instance);
    if (!hasArea(data))
        return false;
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    pdf.pdf = float(data->inverseArea);
    return true;
}

bool PolygonalSurface::onIsVisibleByNormals(float3 point, Instance const& instance) const
{
    return impl::roundLocalZ(instance, point) > 0.f;
}

bool PolygonalSurface::onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                                      bool front) const
{
    return impl::roundReachesSide(radius, point, normal, instance, front);
}

bool PolygonalSurface::onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool front,
                                               bool both) const
{
    return impl::roundReachesSideBPT(radius, point, normal, instance, front, both);
}

void PolygonalSurface::onSetupEmbree(RTCDevice device)
{
    impl::setupUserGeometry<PolygonalBoundsFunc>(*this, device, this, PolygonalIntersectFunc, PolygonalOccludedFunc);
}

} // namespace tq::quelt
