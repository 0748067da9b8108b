// The fractal surface: its update from the node, its Embree user geometry
// and the hit records built from the fractal's distance and normal.

#include "engine/geometry/fractal_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Below this squared length the turned normal gives no tangent direction.
constexpr float shortestTangentSquared = 1e-16f;

// The fractal tests read local lengths along a unit direction, while an
// instance's scale leaves the local direction of a ray at any length: the
// test runs on the unit direction and its distances are converted back to
// the ray's parameter.
bool testFractal(void const* shape, RTCRay const& ray, impl::UserCandidate& c)
{
    Fractal const& fractal = *static_cast<Fractal const*>(shape);
    float3 const direction{ray.dir_x, ray.dir_y, ray.dir_z};
    float const scale = length(direction);
    if (!(scale > 0.f) || !std::isfinite(scale))
        return false;
    float3 const unit = direction * (1.f / scale);
    float t = ray.tfar * scale;
    float3 normal;
    float2 uv;
    if (!fractal.intersection(t, ray.tnear * scale, normal, uv, float3{ray.org_x, ray.org_y, ray.org_z}, unit))
        return false;
    float const distance = t / scale;
    if (!(distance > ray.tnear && distance < ray.tfar))
        return false;
    c.t = distance;
    c.normal = normal;
    c.uv = uv;
    c.element = 0;
    return true;
}

} // namespace

void fractalBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    impl::writeBounds(args, static_cast<Fractal const*>(args->geometryUserPtr)->box);
}

void fractalIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testFractal);
}

void fractalOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testFractal);
}

bool Fractal::intersection(float& t, float tnear, float3& normal, float2& uv, float3 origin,
                           float3 direction) const
{
    if (type == mandelbrotType)
        return mandelbrot.intersection(t, tnear, normal, uv, origin, direction);
    if (type == juliaType)
        return julia.intersection(t, tnear, normal, uv, origin, direction);
    return false;
}

bool FractalSurface::createOrUpdate(quelt_sdk::Node n)
{
    if (n == node && !n.dirty(true))
        return valid;
    node = n;
    Bbox const& b = julia.bounds;
    bool const same = type == juliaType && box.min.x == b.min.x && box.min.y == b.min.y && box.min.z == b.min.z &&
                      box.max.x == b.max.x && box.max.y == b.max.y && box.max.z == b.max.z;
    // The node's inputs choose nothing, so an edit leaves Embree's copy as
    // it is; only a first update (or a type set by hand) needs a new one.
    if (!same)
        embreeDirty = true;
    type = juliaType;
    box = b;
    bounds = box;
    valid = true;
    return true;
}

std::uint64_t FractalSurface::onGetNumElements() const
{
    return 1;
}

void FractalSurface::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool FractalSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                                 bool wantUvs) const
{
    return impl::simpleHit(normal, uvs, rh, instance, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}, wantUvs);
}

bool FractalSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                           Instance const& instance, Material const&) const
{
    float3 const p = impl::hitPosition(rh);
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float3 const local{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
    float3 const world = impl::localNormalToWorld(instance.inverseMatrixF.m, local);
    float3 n = world;
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, rh.ray.tfar);

    auto const& m = instance.matrixF.m;
    float3 const turned{-local.y, local.x, 0.f};
    float3 const tangent{m[0][0] * turned.x + m[0][1] * turned.y, m[1][0] * turned.x + m[1][1] * turned.y,
                         m[2][0] * turned.x + m[2][1] * turned.y};
    float4 frameTangent{1.f, 0.f, 0.f, 1.f};
    if (dot(tangent, tangent) >= shortestTangentSquared) {
        float3 const u = impl::normalisedFast(tangent);
        frameTangent = float4{u.x, u.y, u.z, 1.f};
    }
    frame = TangentFrame(world, frameTangent);
    impl::fillUvs(uvs, float2{rh.hit.u, rh.hit.v});
    return front;
}

double FractalSurface::onComputePdfAreaSample(Index, Instance const&) const
{
    return 0.0;
}

bool FractalSurface::onGenerateAreaSample(SurfaceSample&, Instance const&, float, float2) const
{
    return false;
}

void FractalSurface::onPrecomputeAreas(Instance&) {}

void FractalSurface::onSetupEmbree(RTCDevice device)
{
    impl::setupUserGeometry<fractalBoundsFunc>(*this, device, static_cast<Fractal*>(this), fractalIntersectFunc,
                                               fractalOccludedFunc);
}

} // namespace tq::quelt
