// The rectangle: its ray hits through Embree, its area, and the three ways
// lights choose points on it: by solid angle for near or large lights, by
// area farther away, and inside a cone's footprint for lights that shine
// through one.

#include "engine/geometry/quad_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/material_records.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/quad_emitter.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

constexpr double smallestArea = 1e-24;
constexpr float smallestDensity = 1e-24f;
// Solid-angle sampling costs four arc-cosines and a sine-cosine pair; it
// pays where the light is near or large: inside the distance at which the
// squared distance to the centre falls below this many times the area.
constexpr float solidAngleReach = 32.f;
// A cone footprint is sampled on its own while its summed radii stay below
// this fraction of the rectangle's summed sides.
constexpr double footprintShare = 0.25;

float localZ(Instance const& instance, float3 p) noexcept
{
    auto const& m = instance.inverseMatrixF.m;
    return m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
}

double localZ(Instance const& instance, double3 const& p) noexcept
{
    auto const& m = instance.inverseMatrix.m;
    return m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
}

InstanceEmitterData const* emitterDataOf(Instance const* instance) noexcept
{
    return instance != nullptr ? instance->emitterData : nullptr;
}

// The shadow ray's origin for a shading point.
float3 originOf(HitPoint const& hp, std::uint32_t flags) noexcept
{
    if (hp.kind == HitPoint::kindSurfaceless)
        return hp.position;
    return (flags & SampleEmitterDL::flagFrontAccepted) ? hp.frontPosition : hp.backPosition;
}

bool nearOrLarge(InstanceEmitterData const& data, float3 p) noexcept
{
    float3 const d = sub(p, data.quadEmitter.center);
    return solidAngleReach * float(data.totalArea) > dot(d, d);
}

double3 toDouble(float3 v) noexcept
{
    return double3{v.x, v.y, v.z};
}

} // namespace

void Plane::computeSample(double3& local, float2& uv, double2 const& s) const noexcept
{
    double const w = width;
    double const h = height;
    local = double3{w * s.x + (-0.5 * w), h * s.y + (-0.5 * h), 0.0};
    uv = float2{float(s.x), float(s.y)};
}

QuadSurface::QuadSurface()
{
    emissionAnyScale = true;
    coneApertureTest = true;
}

std::uint64_t QuadSurface::onGetNumElements() const
{
    return 1;
}

void QuadSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&, Impact const& impact,
                                   Matrix4d const& m) const
{
    float3 const out = impl::localNormalToWorld(m, impact.normal);
    shadingNormal = out;
    geometricNormal = out;
}

bool QuadSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                              bool wantUvs) const
{
    normal = instance.planeNormal;
    impl::faceRay(normal, rh.ray);
    if (wantUvs)
        impl::fillUvs(uvs, float2{rh.hit.u, 1.f - rh.hit.v});
    return false;
}

bool QuadSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                        Instance const& instance, Material const&) const
{
    float2 const uv{rh.hit.u, rh.hit.v};
    localPoint = pointOfUv(uv);
    float3 const p = impl::transformPoint(instance.matrixF.m, localPoint);
    float3 n = instance.planeNormal;
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, rh.ray.tfar);
    impl::fillUvs(uvs, float2{uv.x, 1.f - uv.y});
    frame = TangentFrame(n, impl::instanceTangent(instance));
    return front;
}

void QuadSurface::onUpdateImpact(double3& position, Impact& impact, Ray const&, Instance const& instance) const
{
    position = impl::transformPoint(instance.matrix, toDouble(pointOfUv(impact.uv)));
}

void QuadSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, float2{uv.x, 1.f - uv.y});
}

void QuadSurface::onPrecomputeAreas(Instance& instance)
{
    auto const& m = instance.matrix.m;
    double3 const e1{width * m[0][0], width * m[1][0], width * m[2][0]};
    double3 const e2{height * m[0][1], height * m[1][1], height * m[2][1]};
    double3 const c{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    // Kept in float, as the per-instance records keep it. The area is exact
    // under any transform, so no scale gates it; a zero area keeps its one
    // element and zero totals.
    double const area = double(float(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z)));
    impl::storeAreas(instance, &area, 1, 1.f);
    if (instance.emitterData != nullptr)
        instance.emitterData->inverseArea = instance.emitterData->inverseTotalArea;
}

bool QuadSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    double3 local;
    computeSample(local, sample.uv, double2{u.x, u.y});
    sample.position = impl::transformPoint(instance.matrix, local);
    auto const& inv = instance.inverseMatrix.m;
    sample.normal = impl::normalisedFast(float3{float(inv[2][0]), float(inv[2][1]), float(inv[2][2])});
    InstanceEmitterData const* data = instance.emitterData;
    if (data == nullptr || !(data->totalArea >= smallestArea))
        return false;
    sample.pdf = 1.0 / data->totalArea;
    sample.element = 0;
    return true;
}

bool QuadSurface::footprintIsSmall(EmitterApertureDL const* aperture) const noexcept
{
    return aperture != nullptr &&
           aperture->radii.x + aperture->radii.y < footprintShare * (double(width) + double(height));
}

bool QuadSurface::onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance,
                                         EmitterApertureDL const* aperture, float x, float2 u, double, bool,
                                         bool) const
{
    if (!footprintIsSmall(aperture))
        return onGenerateAreaSample(sample, instance, x, u);
    // Uniform on the footprint's ellipse, in local units.
    float2 const polar = concentricDiskPolar(u);
    float const c = polar.x * std::cos(polar.y);
    float const s = polar.x * std::sin(polar.y);
    double const lx = aperture->center.x + aperture->radii.x * double(c);
    double const ly = aperture->center.y + aperture->radii.y * double(s);
    double const hw = 0.5 * double(width);
    double const hh = 0.5 * double(height);
    if (lx < -hw || lx > hw || ly < -hh || ly > hh)
        return false;
    sample.position = impl::transformPoint(instance.matrix, double3{lx, ly, 0.0});
    auto const& inv = instance.inverseMatrix.m;
    sample.normal = impl::normalisedFast(float3{float(inv[2][0]), float(inv[2][1]), float(inv[2][2])});
    // The parameters in [0, 1]², as every other sampler of the rectangle
    // stores them.
    sample.uv = float2{float((lx + hw) / double(width)), float((ly + hh) / double(height))};
    double const r2 = aperture->radius * aperture->radius;
    if (!(pi * r2 >= smallestArea))
        return false;
    sample.pdf = invPi / r2;
    sample.element = 0;
    return true;
}

double QuadSurface::onComputePdfAreaSampleDL(Instance const& instance, double3 const&, float2, std::uint32_t element,
                                             EmitterApertureDL const* aperture, double3 const&, float3, bool,
                                             bool) const
{
    if (!footprintIsSmall(aperture))
        return onComputePdfAreaSample(element, instance);
    double const r2 = aperture->radius * aperture->radius;
    // A footprint without area can give no sample, so it has no density.
    return pi * r2 >= smallestArea ? invPi / r2 : 0.0;
}

void QuadSurface::onPrepareOptimizedEmitter(Instance& instance)
{
    impl::preparePlanarEmitter(instance);
    if (instance.emitterData == nullptr)
        return;
    float const x = 0.5f * width;
    float const y = 0.5f * height;
    instance.emitterData->quadEmitter.set(instance.matrixF, instance.inverseMatrixF, float3{-x, -y, 0.f},
                                          float3{x, -y, 0.f}, float3{-x, y, 0.f}, float3{x, y, 0.f});
}

bool QuadSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float, float2 u) const
{
    InstanceEmitterData const* data = emitterDataOf(sample.instance);
    if (data == nullptr)
        return false;
    Instance const& instance = *sample.instance;
    QuadEmitter const& quad = data->quadEmitter;
    float3 const origin = originOf(hitPoint, sample.flags);
    float3 p;
    float2 uv{0.f, 0.f};
    float pdf;
    if (nearOrLarge(*data, origin)) {
        float3 offset;
        pdf = quad.sampleDirectionalDL(offset, origin, u);
        // Seen edge-on the light has no solid angle; the area density would
        // carry no light either, so no other sample is tried.
        if (!(pdf >= smallestDensity))
            return false;
        p = add(origin, offset);
        if (sample.flags & SampleEmitterDL::flagNeedsUVs) {
            auto const& inv = instance.inverseMatrixF.m;
            float const lx = inv[0][0] * p.x + inv[0][1] * p.y + inv[0][2] * p.z + inv[0][3];
            float const ly = inv[1][0] * p.x + inv[1][1] * p.y + inv[1][2] * p.z + inv[1][3];
            uv = float2{(lx + 0.5f * width) / width, (ly + 0.5f * height) / height};
        }
        sample.flags &= ~std::uint32_t(SampleEmitterDL::flagAreaBased);
    } else {
        if (!(data->totalArea >= smallestArea))
            return false;
        p = impl::transformPoint(instance.matrixF.m, pointOfUv(u));
        uv = u;
        pdf = float(1.0 / data->totalArea);
        sample.flags |= SampleEmitterDL::flagAreaBased;
    }
    return sample.setGlobal(hitPoint, p, quad.normal, uv, pdf, 0);
}

bool QuadSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    InstanceEmitterData const* data = emitterDataOf(pdf.instance);
    if (data == nullptr)
        return false;
    if (nearOrLarge(*data, pdf.point)) {
        float const s = data->quadEmitter.solidAngle(pdf.point);
        if (!(s >= smallestDensity))
            return false;
        pdf.flags &= ~std::uint32_t(PdfEmitterDL::flagAreaPdf);
        pdf.pdf = 1.f / s;
        return true;
    }
    if (!(data->totalArea >= smallestArea))
        return false;
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    pdf.pdf = float(data->inverseArea);
    return true;
}

bool QuadSurface::onIsVisibleByNormals(float3 point, Instance const& instance) const
{
    return localZ(instance, point) > 0.f;
}

bool QuadSurface::onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                                 bool front) const
{
    if (localZ(instance, toDouble(point)) < 0.0)
        return false;
    return cornerBeyond(instance, point, normal, front ? 1.f : -1.f);
}

bool QuadSurface::onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool reflect,
                                          bool both) const
{
    if (localZ(instance, toDouble(point)) < 0.0)
        return false;
    if (!reflect)
        return cornerBeyond(instance, point, normal, -1.f);
    return both || cornerBeyond(instance, point, normal, 1.f);
}

bool QuadSurface::onIsVisibleByConeAperture(EmitterDataDL& data, float3 point, float cosAperture,
                                            Instance const& instance) const
{
    // A cone as wide as a half-space or wider sees the whole plane: no
    // footprint to keep to.
    if (!(cosAperture > 0.f)) {
        data.hasAperture = false;
        return true;
    }
    double3 const local = impl::transformPoint(instance.inverseMatrix, toDouble(point));
    // The light is one-sided: from behind its plane no cone reaches its face.
    if (!(local.z > 0.0))
        return false;
    float const cos2 = cosAperture * cosAperture;
    // tan(aperture) times the distance to the plane, in world units.
    double const radius = std::sqrt(1.0 - double(cos2)) * double(instance.axisScales.z) * local.z / cosAperture;
    double2 const radii{radius / double(instance.axisScales.x), radius / double(instance.axisScales.y)};
    double const hw = 0.5 * double(width);
    double const hh = 0.5 * double(height);
    if (local.x + radii.x < -hw || local.x - radii.x > hw || local.y + radii.y < -hh || local.y - radii.y > hh)
        return false;
    data.aperture.center = double2{local.x, local.y};
    data.aperture.radii = radii;
    data.aperture.radius = radius;
    data.hasAperture = true;
    return true;
}

bool QuadSurface::cornerBeyond(Instance const& instance, float3 point, float3 normal, float side) const noexcept
{
    float3 corners[4];
    QuadEmitter const* record = instance.emitterData != nullptr ? &instance.emitterData->quadEmitter : nullptr;
    if (record != nullptr && (record->lengthX > 0.f || record->lengthY > 0.f)) {
        for (unsigned i = 0; i < 4; ++i)
            corners[i] = record->corners[i];
    } else {
        // Without a prepared record (an instance that emits nothing, or a
        // shape standing in for another intersector that did not prepare
        // it) the corners are placed here.
        float const x = 0.5f * width;
        float const y = 0.5f * height;
        float3 const local[4] = {{-x, -y, 0.f}, {x, -y, 0.f}, {-x, y, 0.f}, {x, y, 0.f}};
        for (unsigned i = 0; i < 4; ++i)
            corners[i] = impl::transformPoint(instance.matrixF.m, local[i]);
    }
    for (float3 const c : corners)
        if (side * dot(normal, sub(c, point)) > 0.f)
            return true;
    return false;
}

void QuadSurface::onSetupEmbree(RTCDevice device)
{
    if (!impl::newRobustScene(*this, device))
        return;
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    if (geometry == nullptr)
        return;
    auto* vertices = static_cast<float3*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, sizeof(float3), 4));
    auto* index = static_cast<std::uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(std::uint32_t), 1));
    if (vertices == nullptr || index == nullptr) {
        rtcReleaseGeometry(geometry);
        return;
    }
    float const x = 0.5f * width;
    float const y = 0.5f * height;
    vertices[0] = float3{-x, -y, 0.f};
    vertices[1] = float3{x, -y, 0.f};
    vertices[2] = float3{-x, y, 0.f};
    vertices[3] = float3{x, y, 0.f};
    // This order makes Embree's (u, v) the rectangle's own parameters.
    index[0] = 0;
    index[1] = 1;
    index[2] = 3;
    index[3] = 2;
    rtcCommitGeometry(geometry);
    embreeGeometryId = rtcAttachGeometry(embreeScene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(embreeScene);
}

float3 QuadSurface::pointOfUv(float2 uv) const noexcept
{
    return float3{(uv.x - 0.5f) * width, (uv.y - 0.5f) * height, 0.f};
}

} // namespace tq::quelt
