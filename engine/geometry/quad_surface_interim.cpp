// Stand-in rectangle: its ray hits through Embree, its area and uniform area
// sampling for lights. Not done yet: the per-instance solid-angle record and
// solid-angle sampling of near or large lights (every direct-lighting sample
// is an area sample here, with the matching area density), the cone
// footprint of projector lights (onGenerateAreaSampleDL and
// onIsVisibleByConeAperture keep the base behaviour).

#include "engine/geometry/quad_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Places the rectangle through the instance's matrices and shares one parameterisation, (u, v) in
// [0, 1]², between ray hits, area samples and light samples. onPrecomputeAreas has to run before
// the samplers, which read the total area from the instance's emitter data and refuse when it is
// absent or below this threshold. onSampleEmitterDL and onPdfEmitterDL describe the same strategy,
// so their area test and their density of 1 / area must change together. The visibility tests
// first check which side of the plane the point is on, and two of them go on to the corners.
constexpr double smallestArea = 1e-24;

// Height above the rectangle's plane in local units, from the third row of the inverse matrix. A
// scale along z changes its size, so callers rely on its sign and not on it being a world
// distance.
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

// A missing instance or missing emitter data counts as area 0, so a caller's one threshold test
// covers these cases too.
double totalAreaOf(Instance const* instance) noexcept
{
    return instance != nullptr && instance->emitterData != nullptr ? instance->emitterData->totalArea : 0.0;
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
    // The transpose carries the local normal out of the plane's frame.
    double3 const g{impact.normal.x, impact.normal.y, impact.normal.z};
    double3 const n{m.m[0][0] * g.x + m.m[1][0] * g.y + m.m[2][0] * g.z,
                    m.m[0][1] * g.x + m.m[1][1] * g.y + m.m[2][1] * g.z,
                    m.m[0][2] * g.x + m.m[1][2] * g.y + m.m[2][2] * g.z};
    double const len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero or NaN length fails the comparison and yields +z instead of a division by it.
    float3 const out = len > 0.0 ? float3{float(n.x / len), float(n.y / len), float(n.z / len)}
                                 : float3{0.f, 0.f, 1.f};
    shadingNormal = out;
    geometricNormal = out;
}

// The ray's side is not reported: faceRay's result is dropped and the return value is always
// false, unlike in onHit.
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
    // The position needs Embree's own v; only the texture coordinates stored below flip it to 1 −
    // v. Using the flipped value here would mirror the point across local x.
    localPoint = pointOfUv(uv);
    float3 const p = impl::transformPoint(instance.matrixF.m, localPoint);
    float3 n = instance.planeNormal;
    // Turns n toward the ray in place, so this must come before the hit point and the tangent
    // frame, which both take the turned normal.
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, rh.ray.tfar);
    impl::fillUvs(uvs, float2{uv.x, 1.f - uv.y});
    frame = TangentFrame(n, impl::instanceTangent(instance));
    return front;
}

void QuadSurface::onUpdateImpact(double3& position, Impact& impact, Ray const&, Instance const& instance) const
{
    // Rebuilds the point from the hit's uv, so it lies on the rectangle's plane whatever the error
    // in the ray's distance.
    float3 const local = pointOfUv(impact.uv);
    position = impl::transformPoint(instance.matrix, double3{local.x, local.y, local.z});
}

void QuadSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, float2{uv.x, 1.f - uv.y});
}

void QuadSurface::onPrecomputeAreas(Instance& instance)
{
    auto const& m = instance.matrix.m;
    // The edges are the matrix's first two columns scaled by width and height, and the area is the
    // length of their cross product, which holds under shear and non-uniform scale. With width 2,
    // height 3 and a scale of 2 along x only, e1 is (4, 0, 0), e2 is (0, 3, 0) and the area is 12.
    double3 const e1{width * m[0][0], width * m[1][0], width * m[2][0]};
    double3 const e2{height * m[0][1], height * m[1][1], height * m[2][1]};
    double3 const c{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    // Kept in float, as the per-instance records keep it.
    double const area = double(float(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z)));
    // The last argument is 0 for an area that is zero, has underflowed to zero in float, or is
    // NaN.
    impl::storeAreas(instance, &area, 1, area > 0.0 ? 1.f : 0.f);
    if (instance.emitterData != nullptr)
        instance.emitterData->inverseArea = instance.emitterData->inverseTotalArea;
}

bool QuadSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    double3 local;
    computeSample(local, sample.uv, double2{u.x, u.y});
    sample.uv = u;
    sample.position = impl::transformPoint(instance.matrix, local);
    auto const& inv = instance.inverseMatrix.m;
    // The third row of the inverse is local +z under the inverse transpose, so it stays
    // perpendicular to the plane under non-uniform scale, where the transformed z axis might not.
    sample.normal = impl::normalisedFast(float3{float(inv[2][0]), float(inv[2][1]), float(inv[2][2])});
    double const total = totalAreaOf(&instance);
    // Written as a negated >= so that a NaN area is refused as well. Position, uv and normal are
    // already filled in by now, so a caller must go by the return value.
    if (!(total >= smallestArea))
        return false;
    sample.pdf = 1.0 / total;
    sample.element = 0;
    return true;
}

void QuadSurface::onPrepareOptimizedEmitter(Instance& instance)
{
    impl::preparePlanarEmitter(instance);
}

bool QuadSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float, float2 u) const
{
    double const total = totalAreaOf(sample.instance);
    if (!(total >= smallestArea))
        return false;
    // A null instance gives a total of 0 and has returned above, so the dereference must stay
    // after that test.
    Instance const& instance = *sample.instance;
    float3 const p = impl::transformPoint(instance.matrixF.m, pointOfUv(u));
    sample.flags |= SampleEmitterDL::flagAreaBased;
    // The threshold keeps 1 / total at or below about 1e24, well within float range.
    return sample.setGlobal(hitPoint, p, instance.planeNormal, u, float(1.0 / total), 0);
}

bool QuadSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    if (pdf.instance == nullptr || pdf.instance->emitterData == nullptr)
        return false;
    InstanceEmitterData const& data = *pdf.instance->emitterData;
    if (!(data.totalArea >= smallestArea))
        return false;
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    // Reads the reciprocal that onPrecomputeAreas stored, which has to equal the 1 / total area
    // given out by onSampleEmitterDL.
    pdf.pdf = float(data.inverseArea);
    return true;
}

bool QuadSurface::onIsVisibleByNormals(float3 point, Instance const& instance) const
{
    // Strict, so a point exactly in the plane is not lit; the two tests below let such a point
    // through to their corner checks.
    return localZ(instance, point) > 0.f;
}

bool QuadSurface::onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                                 bool front) const
{
    if (localZ(instance, double3{point.x, point.y, point.z}) < 0.0)
        return false;
    return front ? cornerBeyond(instance, point, normal, 1.f) : cornerBeyond(instance, point, normal, -1.f);
}

bool QuadSurface::onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool reflect,
                                          bool both) const
{
    if (localZ(instance, double3{point.x, point.y, point.z}) < 0.0)
        return false;
    if (!reflect)
        return cornerBeyond(instance, point, normal, -1.f);
    // With both set, being on the lit side is enough and no corner is checked. The flag counts
    // only when reflect is set, since the other case has returned above.
    return both || cornerBeyond(instance, point, normal, 1.f);
}

// Corners suffice because the signed distance to a plane is linear over the rectangle and so peaks
// at a corner: if none lies strictly beyond, no point of the rectangle does. A rectangle that
// straddles the plane passes for both sides; with signed distances −1, −1, 2 and 2, side +1
// succeeds at the third corner and side −1 at the first.
bool QuadSurface::cornerBeyond(Instance const& instance, float3 point, float3 normal, float side) const noexcept
{
    float const x = 0.5f * width;
    float const y = 0.5f * height;
    for (float3 const c : {float3{-x, -y, 0.f}, float3{x, -y, 0.f}, float3{-x, y, 0.f}, float3{x, y, 0.f}}) {
        float3 const w = impl::transformPoint(instance.matrixF.m, c);
        if (side * dot(normal, sub(w, point)) > 0.f)
            return true;
    }
    return false;
}

void QuadSurface::onSetupEmbree(RTCDevice device)
{
    // Comes first because the next line overwrites the scene handle.
    releaseEmbree();
    embreeScene = rtcNewScene(device);
    if (embreeScene == nullptr)
        return;
    rtcSetSceneBuildQuality(embreeScene, RTC_BUILD_QUALITY_HIGH);
    // Robust mode avoids the traversal shortcuts that can lose hits near edges.
    rtcSetSceneFlags(embreeScene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    if (geometry == nullptr)
        return;
    auto* vertices = static_cast<float3*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, sizeof(float3), 4));
    auto* index = static_cast<std::uint32_t*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(std::uint32_t), 1));
    if (vertices == nullptr || index == nullptr) {
        // The geometry is not attached to the scene yet, so this reference is the only one and
        // must be dropped here.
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
    // Attaching gave the scene its own reference, so dropping the local one leaves the scene as
    // the geometry's owner.
    rtcReleaseGeometry(geometry);
    // Embree needs the scene committed after the attachment before rays can be traced against it.
    rtcCommitScene(embreeScene);
}

// Single-precision counterpart of computeSample; the two must agree on the mapping. With width 4
// and height 2, uv (0.25, 0.75) gives (−1, 0.5, 0).
float3 QuadSurface::pointOfUv(float2 uv) const noexcept
{
    return float3{(uv.x - 0.5f) * width, (uv.y - 0.5f) * height, 0.f};
}

} // namespace tq::quelt
