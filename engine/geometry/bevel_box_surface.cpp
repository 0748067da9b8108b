// The rounded box as an engine surface: Embree callbacks over the shape's
// test, hit records, exact edge positions, element areas and area samples.

#include "engine/geometry/bevel_box.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/user_geometry.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Connects the rounded box to Embree and to the renderer's surface hooks. The bounds, intersect
// and occluded callbacks work on the BevelBox behind the user pointer, and testBox runs the exact
// test and passes on the element index. The hit hooks read that index from primID to choose the
// normal and the texture layout. For area sampling, onPrecomputeAreas has to store the element
// areas on the instance first, because the sampler and its density read them from there.
bool testBox(void const* shape, RTCRay const& ray, impl::UserCandidate& c)
{
    BevelBox const& box = *static_cast<BevelBox const*>(shape);
    Ray const r{double3{ray.org_x, ray.org_y, ray.org_z}, double3{ray.dir_x, ray.dir_y, ray.dir_z}};
    c.t = ray.tfar;
    c.normal = float3{0.f, 0.f, 0.f};
    c.element = box.intersect(c.t, ray.tnear, c.normal, c.uv, r);
    return c.element != BevelBox::noElement;
}

} // namespace

void bevelBoxBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    Bbox box = Bbox::empty();
    static_cast<BevelBox const*>(args->geometryUserPtr)->computeBoundingBox(box);
    impl::writeBounds(args, box);
}

void bevelBoxIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testBox);
}

void bevelBoxOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testBox);
}

BevelBoxSurface::BevelBoxSurface()
{
    emissionUnsupported = true;
}

std::uint64_t BevelBoxSurface::onGetNumElements() const
{
    // One, not elementCount: the whole box shares a single bound, and its elements are told apart
    // only in the hit.
    return 1;
}

void BevelBoxSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&,
                                       Impact const& impact, Matrix4d const& matrix) const
{
    // computeNormals takes the geometric normal first, the reverse of this hook's order.
    computeNormals(geometricNormal, shadingNormal, impact, matrix);
}

bool BevelBoxSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                                  bool wantUvs) const
{
    std::uint32_t const element = rh.hit.primID;
    normal = impl::localNormalToWorld(instance.inverseMatrixF.m,
                                      localNormal(element, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}));
    bool const front = impl::faceRay(normal, rh.ray);
    if (wantUvs)
        impl::fillUvs(uvs, textureUv(float2{rh.hit.u, rh.hit.v}, element));
    return front;
}

bool BevelBoxSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs,
                            RTCRayHit const& rh, Instance const& instance, Material const&) const
{
    std::uint32_t const element = rh.hit.primID;
    float const t = rh.ray.tfar;
    float3 const p{rh.ray.org_x + t * rh.ray.dir_x, rh.ray.org_y + t * rh.ray.dir_y, rh.ray.org_z + t * rh.ray.dir_z};
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float3 n = impl::localNormalToWorld(instance.inverseMatrixF.m,
                                        localNormal(element, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}));
    // Has to precede the hit point and the frame, so that both are built from the same n that
    // faceRay was given.
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, t);
    frame = TangentFrame(n, impl::instanceTangent(instance));
    impl::fillUvs(uvs, textureUv(float2{rh.hit.u, rh.hit.v}, element));
    return front;
}

void BevelBoxSurface::onUpdateImpact(double3& position, Impact& impact, Ray const& ray,
                                     Instance const& instance) const
{
    // Edge points come from the cylinder itself; faces, corners and noElement, which fails the
    // upper bound, use the ray distance.
    if (impact.element >= firstEdge && impact.element < elementCount) {
        double3 const local = edgePoint(impact.element - firstEdge, impact.normal, impact.uv);
        position = impl::transformPoint(instance.matrix, local);
        return;
    }
    double const t = impact.distance;
    position = double3{ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y,
                       ray.origin.z + t * ray.direction.z};
}

void BevelBoxSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t element) const
{
    impl::fillUvs(uvs, textureUv(uv, element));
}

void BevelBoxSurface::onPrecomputeAreas(Instance& instance)
{
    double areas[elementCount];
    // The one factor meanScale stands for the whole instance transform, so areas grow with its
    // square.
    computeAreas(areas, instance.meanScale);
    impl::storeAreas(instance, areas, elementCount, instance.meanScale);
}

bool BevelBoxSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    InstanceEmitterData const* data = instance.emitterData;
    // The negated comparison also turns away a NaN total. The size check keeps the loops below,
    // which run to elementCount, inside the stored areas.
    if (data == nullptr || !(data->totalArea >= 1e-24) || data->areas.size != elementCount)
        return false;
    // The element by cumulative area; u.x is then stretched back over the
    // element's share so that it stays uniform.
    double const target = double(u.x) * data->totalArea;
    double start = 0.0;
    std::uint32_t element = elementCount;
    for (std::uint32_t i = 0; i < elementCount; ++i) {
        double const a = data->areas[i];
        // Elements without area are passed over, so removed parts are not chosen and the division
        // below is never by zero. With areas 3, 2, 3 and target 4, element 1 is taken with start =
        // 3, and within becomes (4 - 3) / 2 = 0.5.
        if (a > 0.0 && target < start + a) {
            element = i;
            break;
        }
        start += a;
    }
    if (element == elementCount) {
        // u.x at the very top: the last element with area.
        for (std::uint32_t i = elementCount; i-- > 0;) {
            if (data->areas[i] > 0.0) {
                element = i;
                // Taken from the total instead of the running sum, so that within comes out near
                // 1, the far end of this element.
                start = data->totalArea - data->areas[i];
                break;
            }
        }
        if (element == elementCount)
            return false;
    }
    double const within = std::min(std::max((target - start) / data->areas[element], 0.0), 1.0);
    double3 local, normal;
    samplePoint(local, normal, element, float2{float(within), u.y});
    sample.position = impl::transformPoint(instance.matrix, local);
    double3 const w = impl::transformVector(instance.matrix, normal);
    sample.normal = impl::normalisedFast(float3{float(w.x), float(w.y), float(w.z)});
    sample.uv = float2{0.f, 0.f};
    // The chance of an element times the density on it: with area 2 out of 10, 0.2 * 0.5 = 0.1,
    // which is 1 / 10 for any element.
    sample.pdf = 1.0 / data->totalArea;
    sample.element = element;
    return true;
}

double BevelBoxSurface::onComputePdfAreaSample(Index, Instance const& instance) const
{
    // The density is the same on each element, so the index is not needed; it has to stay equal to
    // the pdf that onGenerateAreaSample reports.
    return instance.emitterData != nullptr ? instance.emitterData->inverseTotalArea : 0.0;
}

void BevelBoxSurface::onSetupEmbree(RTCDevice device)
{
    // The callbacks cast the user pointer from void* straight to BevelBox. As the second base,
    // BevelBox need not share the surface's address, so the conversion has to happen here, while
    // the type is still known.
    impl::setupUserGeometry<bevelBoxBoundsFunc>(*this, device, static_cast<BevelBox*>(this), bevelBoxIntersectFunc,
                                                bevelBoxOccludedFunc);
}

} // namespace tq::quelt
