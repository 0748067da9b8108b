// The disk: its ray tests, hit records, area sampling for lights and the
// side tests that let lights skip points the disk cannot reach.

#include "engine/geometry/disk_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/round_flat.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

bool testDisk(void const* shape, RTCRay const& ray, impl::UserCandidate& c)
{
    float const radius = static_cast<Disk const*>(shape)->radius;
    // Rays parallel to the plane miss, which also keeps the division below from blowing up. The
    // negated comparison rejects NaN as well.
    if (!(std::fabs(ray.dir_z) >= 1e-16f))
        return false;
    float const t = -ray.org_z / ray.dir_z;
    // Both ends are exclusive.
    if (!(t > ray.tnear && t < ray.tfar))
        return false;
    float const px = ray.org_x + t * ray.dir_x;
    float const py = ray.org_y + t * ray.dir_y;
    if (!(px * px + py * py <= radius * radius))
        return false;
    // Maps the disk's bounding square to [0, 1]², with v falling as y grows. With radius 2, the
    // point (1, 1) gives k = 0.25 and uv (0.75, 0.25).
    float const k = 0.5f / radius;
    c.t = t;
    c.normal = float3{0.f, 0.f, 0.f};
    c.uv = float2{0.5f + px * k, 0.5f - py * k};
    c.element = 0;
    return true;
}

// Returns 0 when there is no instance or no emitter data. The sampler and the density query below
// both take 0 as a refusal, so they refuse together.
double inverseAreaOf(Instance const* instance) noexcept
{
    return instance != nullptr && instance->emitterData != nullptr ? instance->emitterData->inverseTotalArea : 0.0;
}

} // namespace

void DiskBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    float const r = static_cast<Disk const*>(args->geometryUserPtr)->radius;
    // A negative radius would otherwise swap the box's lower and upper corners.
    float const a = std::fabs(r);
    // A sliver of thickness keeps the box from being flat.
    impl::writeBounds(args, Bbox{{-a, -a, -1e-24f}, {a, a, 1e-24f}});
}

void DiskIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testDisk);
}

void DiskOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testDisk);
}

DiskSurface::DiskSurface()
{
    coneApertureTest = true;
}

// The impact's distance is both the limit and the result, so testing several surfaces with one
// impact keeps the nearest hit. On a miss the impact is left untouched.
bool DiskSurface::intersect(Impact& impact, Ray const& ray, double tmin) const
{
    double3 const& o = ray.origin;
    double3 const& d = ray.direction;
    if (!(std::fabs(d.z) >= 1e-16))
        return false;
    double const t = -o.z / d.z;
    if (!(t < impact.distance && t > tmin))
        return false;
    double const px = o.x + t * d.x;
    double const py = o.y + t * d.y;
    double const pz = o.z + t * d.z;
    double const r = radius;
    // pz is zero up to rounding, so this is in effect the distance from the centre in the plane. A
    // point exactly on the rim counts as a hit.
    if (px * px + py * py + pz * pz > r * r)
        return false;
    impact.distance = t;
    impact.normal = float3{0.f, 0.f, 1.f};
    // The same mapping as in testDisk; the two must stay equal, or a hit's uv would depend on
    // which test found it.
    impact.uv = float2{float(0.5 + px / (2.0 * r)), float(0.5 - py / (2.0 * r))};
    impact.element = 0;
    return true;
}

std::uint64_t DiskSurface::onGetNumElements() const
{
    return 1;
}

void DiskSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&, Impact const&,
                                   Matrix4d const& m) const
{
    impl::roundNormals(shadingNormal, geometricNormal, m);
}

bool DiskSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                              bool wantUvs) const
{
    return impl::roundSimpleHit(normal, uvs, rh, instance, wantUvs);
}

bool DiskSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                        Instance const& instance, Material const&) const
{
    return impl::roundHit(localPoint, hp, frame, uvs, rh, instance, radius);
}

void DiskSurface::onUpdateImpact(double3& position, Impact& impact, Ray const&, Instance const& instance) const
{
    // The ray takes no part: the point is not stepped along it, as curve sets do, so the impact
    // must already be filled in.
    position = impl::roundImpactPosition(radius, impact, instance);
}

void DiskSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, uv);
}

void DiskSurface::onPrecomputeAreas(Instance& instance)
{
    float const s = instance.meanScale;
    double const r = double(s) * double(radius);
    double const area = 3.141592653589793 * r * r;
    // The scale is passed along with the area because squaring hides its sign: s = -2 and s = 2
    // give the same area.
    impl::storeAreas(instance, &area, 1, s);
}

// One element needs no selection, so the separate random number is ignored and u alone places the
// point.
bool DiskSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    float3 const local = concentricPoint(u);
    float3 const p = impl::transformPoint(instance.matrixF.m, local);
    sample.position = double3{p.x, p.y, p.z};
    sample.uv = uvOfPoint(local);
    sample.normal = impl::normalisedFast(instance.planeNormal);
    double const total = instance.emitterData != nullptr ? instance.emitterData->totalArea : 0.0;
    // Position, uv and normal are already written at this point, but density and element are not,
    // so a caller must go by the return value. The total comes from the emitter data, so areas
    // have to be computed first.
    if (!(total >= 1e-24))
        return false;
    sample.pdf = 1.0 / total;
    sample.element = 0;
    return true;
}

void DiskSurface::onPrepareOptimizedEmitter(Instance& instance)
{
    impl::preparePlanarEmitter(instance);
}

bool DiskSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float, float2 u) const
{
    double const inverse = inverseAreaOf(sample.instance);
    // Without area there is no density to divide by.
    if (!(inverse > 0.0))
        return false;
    Instance const& instance = *sample.instance;
    // The point is uniform by area, so one constant density serves the whole disk: an area of 4
    // gives 0.25 wherever the point lands.
    float3 const local = concentricPoint(u);
    float3 const p = impl::transformPoint(instance.matrixF.m, local);
    sample.flags |= SampleEmitterDL::flagAreaBased;
    // The plane normal is what the optimised emitter stores; reading it from
    // the instance keeps the sampler right before that step has run.
    return sample.setGlobal(hitPoint, p, instance.planeNormal, uvOfPoint(local), float(inverse), 0);
}

// Reports the density that onSampleEmitterDL samples with. The two have to change together, or
// weights that combine them no longer add up.
bool DiskSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    double const inverse = inverseAreaOf(pdf.instance);
    if (!(inverse > 0.0))
        return false;
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    pdf.pdf = float(inverse);
    return true;
}

bool DiskSurface::onIsVisibleByNormals(float3 point, Instance const& instance) const
{
    // Strictly above the plane: a point at local height 0 is not reached. The radius does not
    // matter, as this asks about the side alone.
    return impl::roundLocalZ(instance, point) > 0.f;
}

bool DiskSurface::onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                                 bool front) const
{
    return impl::roundReachesSide(radius, point, normal, instance, front);
}

bool DiskSurface::onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool front,
                                          bool both) const
{
    return impl::roundReachesSideBPT(radius, point, normal, instance, front, both);
}

void DiskSurface::onSetupEmbree(RTCDevice device)
{
    // The cast shifts the pointer to the Disk base, which is what the callbacks convert their user
    // pointer back to. They read the radius through it at build and trace time, so the surface
    // must stay in place while the scene exists, and a changed radius needs a rebuild for its
    // bounds.
    impl::setupUserGeometry<DiskBoundsFunc>(*this, device, static_cast<Disk*>(this), DiskIntersectFunc,
                                            DiskOccludedFunc);
}

float3 DiskSurface::pointOfUv(float2 uv) const noexcept
{
    // The inverse of uvOfPoint, with the same radius on both sides; changing one mapping means
    // changing the other and both ray tests.
    return impl::roundPointOfUv(radius, uv);
}

float2 DiskSurface::uvOfPoint(float3 p) const noexcept
{
    return impl::roundUvOfPoint(radius, p);
}

float3 DiskSurface::concentricPoint(float2 u) const noexcept
{
    // The map returns a radius fraction and an angle. With radius 2, a result of (0.5, pi/2)
    // becomes the local point (0, 1, 0).
    float2 const polar = concentricDiskPolar(u);
    return float3{polar.x * radius * std::cos(polar.y), polar.x * radius * std::sin(polar.y), 0.f};
}

} // namespace tq::quelt
