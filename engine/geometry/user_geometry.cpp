// The shared frame of the analytic surfaces on Embree user geometry.

#include "engine/geometry/user_geometry.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt::impl {

namespace {

// Squared lengths below the smallest normal float, about 1.18e-38, count as having no direction;
// normalisedFast returns such vectors as they came.
constexpr float smallestNormal = std::numeric_limits<float>::min();
constexpr double smallestArea = 1e-24;

// Turns the shape's candidate into the hit record that the geometry's filter sees and that
// storeHit later copies out. primID carries the candidate's element, which the shape's test
// chooses, not the index Embree called with.
RTCHit candidateHit(UserCandidate const& c, RTCRayQueryContext const* context) noexcept
{
    RTCHit hit{};
    hit.Ng_x = c.normal.x;
    hit.Ng_y = c.normal.y;
    hit.Ng_z = c.normal.z;
    hit.u = c.uv.x;
    hit.v = c.uv.y;
    hit.primID = c.element;
    // Each surface scene holds exactly one geometry.
    hit.geomID = 0;
    // storeHit copies each level, so each must hold a value: all start invalid, then level 0 takes
    // the instance being traversed from the query context, if there is one.
    for (unsigned level = 0; level < RTC_MAX_INSTANCE_LEVEL_COUNT; ++level)
        hit.instID[level] = RTC_INVALID_GEOMETRY_ID;
    hit.instID[0] = context != nullptr ? context->instID[0] : RTC_INVALID_GEOMETRY_ID;
    return hit;
}

// Gathers ray i of a packet of n into one plain RTCRay, so that a shape's test handles single rays
// only. The result is a copy: changing it leaves the packet alone until a caller writes back.
RTCRay loadRay(RTCRayN* rays, unsigned n, unsigned i) noexcept
{
    RTCRay ray{};
    ray.org_x = RTCRayN_org_x(rays, n, i);
    ray.org_y = RTCRayN_org_y(rays, n, i);
    ray.org_z = RTCRayN_org_z(rays, n, i);
    ray.tnear = RTCRayN_tnear(rays, n, i);
    ray.dir_x = RTCRayN_dir_x(rays, n, i);
    ray.dir_y = RTCRayN_dir_y(rays, n, i);
    ray.dir_z = RTCRayN_dir_z(rays, n, i);
    ray.time = RTCRayN_time(rays, n, i);
    ray.tfar = RTCRayN_tfar(rays, n, i);
    ray.mask = RTCRayN_mask(rays, n, i);
    ray.id = RTCRayN_id(rays, n, i);
    ray.flags = RTCRayN_flags(rays, n, i);
    return ray;
}

void storeHit(RTCHitN* hits, unsigned n, unsigned i, RTCHit const& hit) noexcept
{
    RTCHitN_Ng_x(hits, n, i) = hit.Ng_x;
    RTCHitN_Ng_y(hits, n, i) = hit.Ng_y;
    RTCHitN_Ng_z(hits, n, i) = hit.Ng_z;
    RTCHitN_u(hits, n, i) = hit.u;
    RTCHitN_v(hits, n, i) = hit.v;
    RTCHitN_primID(hits, n, i) = hit.primID;
    RTCHitN_geomID(hits, n, i) = hit.geomID;
    for (unsigned level = 0; level < RTC_MAX_INSTANCE_LEVEL_COUNT; ++level)
        RTCHitN_instID(hits, n, i, level) = hit.instID[level];
}

// A single ray is answered when its entry is non-zero, a packet lane when
// it is -1.
bool active(int const* valid, unsigned n, unsigned i) noexcept
{
    return n == 1 ? valid[i] != 0 : valid[i] == -1;
}

// Either form of shape test, called with the primitive the ray meets.
bool runTest(UserRayTest test, void const* shape, std::uint32_t, RTCRay const& ray, UserCandidate& c)
{
    return test(shape, ray, c);
}

// The callback templates pick between the two overloads by the pointer type of the test; the other
// form drops the primitive index.
bool runTest(UserRecordTest test, void const* shape, std::uint32_t primitive, RTCRay const& ray, UserCandidate& c)
{
    return test(shape, primitive, ray, c);
}

// Serves the rays one at a time: copy out, test, offer the candidate to the filter as a packet of
// one, then write back the far distance and the hit if it was kept. Inactive lanes are skipped
// with their valid entry untouched.
template <class Test>
void intersectWith(RTCIntersectFunctionNArguments const* args, Test test)
{
    unsigned const n = args->N;
    RTCRayN* rays = RTCRayHitN_RayN(args->rayhit, n);
    RTCHitN* hits = RTCRayHitN_HitN(args->rayhit, n);
    for (unsigned i = 0; i < n; ++i) {
        if (!active(args->valid, n, i))
            continue;
        RTCRayHit single{};
        single.ray = loadRay(rays, n, i);
        UserCandidate c{};
        bool accepted = false;
        if (runTest(test, args->geometryUserPtr, args->primID, single.ray, c)) {
            single.hit = candidateHit(c, args->context);
            // The filter expects the candidate's distance in tfar, so the copy's far distance is
            // replaced before the call and the old one kept for a rejection. With tfar 10 and a
            // candidate at 4, the filter sees 4; a rejection leaves the ray at 10, an acceptance
            // shortens it to 4.
            float const saved = single.ray.tfar;
            single.ray.tfar = static_cast<float>(c.t);
            int valid = -1;
            RTCFilterFunctionNArguments filter{};
            filter.valid = &valid;
            filter.geometryUserPtr = args->geometryUserPtr;
            filter.context = args->context;
            // For N = 1 the packet layout is the same as the plain struct, which is what makes
            // these two casts valid.
            filter.ray = reinterpret_cast<RTCRayN*>(&single.ray);
            filter.hit = reinterpret_cast<RTCHitN*>(&single.hit);
            filter.N = 1;
            // The filter rejects by setting valid to 0; with no filter in place it stays -1 and
            // the candidate is kept.
            rtcInvokeIntersectFilterFromGeometry(args, &filter);
            accepted = valid == -1;
            if (accepted) {
                RTCRayN_tfar(rays, n, i) = single.ray.tfar;
                storeHit(hits, n, i, single.hit);
            } else {
                // The ray keeps its former reach, so geometry behind the rejected candidate can
                // still be hit.
                RTCRayN_tfar(rays, n, i) = saved;
            }
        }
        // Written for a plain miss too, so a served ray never keeps its incoming entry as a false
        // report of a hit.
        args->valid[i] = accepted ? -1 : 0;
    }
}

// The any-hit twin of intersectWith. The hit record is built only for the filter to look at and is
// not stored; the result goes out through the ray's far distance.
template <class Test>
void occludedWith(RTCOccludedFunctionNArguments const* args, Test test)
{
    unsigned const n = args->N;
    for (unsigned i = 0; i < n; ++i) {
        if (!active(args->valid, n, i))
            continue;
        RTCRay ray = loadRay(args->ray, n, i);
        UserCandidate c{};
        bool accepted = false;
        if (runTest(test, args->geometryUserPtr, args->primID, ray, c)) {
            RTCHit hit = candidateHit(c, args->context);
            float const saved = ray.tfar;
            ray.tfar = static_cast<float>(c.t);
            int valid = -1;
            RTCFilterFunctionNArguments filter{};
            filter.valid = &valid;
            filter.geometryUserPtr = args->geometryUserPtr;
            filter.context = args->context;
            filter.ray = reinterpret_cast<RTCRayN*>(&ray);
            filter.hit = reinterpret_cast<RTCHitN*>(&hit);
            filter.N = 1;
            rtcInvokeOccludedFilterFromGeometry(args, &filter);
            accepted = valid == -1;
            // An occluded ray is marked by a far distance of -infinity.
            RTCRayN_tfar(args->ray, n, i) = accepted ? -std::numeric_limits<float>::infinity() : saved;
        }
        args->valid[i] = accepted ? -1 : 0;
    }
}

} // namespace

void userIntersect(RTCIntersectFunctionNArguments const* args, UserRayTest test)
{
    intersectWith(args, test);
}

void userIntersect(RTCIntersectFunctionNArguments const* args, UserRecordTest test)
{
    intersectWith(args, test);
}

void userOccluded(RTCOccludedFunctionNArguments const* args, UserRayTest test)
{
    occludedWith(args, test);
}

void userOccluded(RTCOccludedFunctionNArguments const* args, UserRecordTest test)
{
    occludedWith(args, test);
}

// Builds the scene in the order Embree needs: attach, describe, commit the geometry, then commit
// the scene, which runs the bounds callback. Embree keeps the shape pointer, not a copy, so the
// shape must stay at that address for as long as the scene is traced.
void setupUserGeometryWith(Intersector& surface, RTCDevice device, void* shape, RTCBoundsFunction bounds,
                           RTCIntersectFunctionN intersect, RTCOccludedFunctionN occluded, std::uint32_t primitives)
{
    surface.releaseEmbree();
    surface.embreeScene = rtcNewScene(device);
    if (surface.embreeScene == nullptr)
        return;
    rtcSetSceneBuildQuality(surface.embreeScene, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    if (geometry == nullptr)
        return;
    surface.embreeGeometryId = rtcAttachGeometry(surface.embreeScene, geometry);
    rtcSetGeometryUserPrimitiveCount(geometry, primitives);
    rtcSetGeometryUserData(geometry, shape);
    rtcSetGeometryBoundsFunction(geometry, bounds, nullptr);
    rtcSetGeometryIntersectFunction(geometry, intersect);
    // Occlusion queries meet the same test instead of a missing callback.
    rtcSetGeometryOccludedFunction(geometry, occluded);
    rtcCommitGeometry(geometry);
    // Drops the local reference; the scene has held its own since the attach.
    rtcReleaseGeometry(geometry);
    // The key must be the same pointer as the geometry's user data, because boundsInCommit looks
    // up the hand-over by geometryUserPtr.
    CheckerKeyedHandOver::started(shape);
    rtcCommitScene(surface.embreeScene);
    CheckerKeyedHandOver::joined(shape);
}

// The caller still has to attach its geometry and commit the scene. On false the surface is left
// with a null scene, the old one being released already.
bool newRobustScene(Intersector& surface, RTCDevice device)
{
    surface.releaseEmbree();
    surface.embreeScene = rtcNewScene(device);
    if (surface.embreeScene == nullptr)
        return false;
    rtcSetSceneBuildQuality(surface.embreeScene, RTC_BUILD_QUALITY_HIGH);
    rtcSetSceneFlags(surface.embreeScene, RTC_SCENE_FLAG_ROBUST);
    return true;
}

void writeBounds(RTCBoundsFunctionArguments const* args, Bbox const& box) noexcept
{
    RTCBounds* b = args->bounds_o;
    b->lower_x = box.min.x;
    b->lower_y = box.min.y;
    b->lower_z = box.min.z;
    b->upper_x = box.max.x;
    b->upper_y = box.max.y;
    b->upper_z = box.max.z;
}

// Matrices are row-major with the translation in column 3; the bottom row is ignored, so the
// transform is taken as affine.
float3 transformPoint(float const (&m)[4][4], float3 p) noexcept
{
    return float3{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                  m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                  m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

float3 normalisedFast(float3 v) noexcept
{
    float const len2 = dot(v, v);
    // Written as a negated comparison so that a NaN length also returns the vector unchanged.
    if (!(len2 >= smallestNormal))
        return v;
    float r = 1.f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r);
    return mul(v, r);
}

// Using the inverse's columns keeps normals perpendicular under uneven scaling: with x scaled by
// 2, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalising.
float3 localNormalToWorld(float const (&m)[4][4], float3 n) noexcept
{
    return normalisedFast(float3{m[0][0] * n.x + m[1][0] * n.y + m[2][0] * n.z,
                                 m[0][1] * n.x + m[1][1] * n.y + m[2][1] * n.z,
                                 m[0][2] * n.x + m[1][2] * n.y + m[2][2] * n.z});
}

float3 localNormalToWorld(Matrix4d const& m, float3 g) noexcept
{
    // The transpose carries the local normal out of the surface's frame.
    double3 const n{m.m[0][0] * g.x + m.m[1][0] * g.y + m.m[2][0] * g.z,
                    m.m[0][1] * g.x + m.m[1][1] * g.y + m.m[2][1] * g.z,
                    m.m[0][2] * g.x + m.m[1][2] * g.y + m.m[2][2] * g.z};
    double const len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return len > 0.0 ? float3{float(n.x / len), float(n.y / len), float(n.z / len)} : float3{0.f, 0.f, 1.f};
}

// A ray exactly along the surface gives d = 0, which counts as the front side and leaves the
// normal as it is.
bool faceRay(float3& normal, RTCRay const& ray) noexcept
{
    float const d = ray.dir_x * normal.x + ray.dir_y * normal.y + ray.dir_z * normal.z;
    if (d > 0.f) {
        normal = mul(normal, -1.f);
        return false;
    }
    return true;
}

void fillHitPoint(HitPoint& hit, float3 p, float3 n, float extent) noexcept
{
    // The offset follows the largest magnitude, since float spacing grows with it: for the point
    // (100, 2, 3) and extent 50 it is about 3.8e-4. The floor of 1e-12 keeps it above zero at the
    // origin.
    float const e = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), extent});
    float const offset = std::max(e * 3.8146879e-6f, 1e-12f);
    hit.position = p;
    hit.frontPosition = madd(p, n, offset);
    hit.backPosition = madd(p, n, -offset);
    hit.normal = n;
    hit.altNormal = n;
    hit.kind = HitPoint::kindSurface;
}

void fillUvs(float2* uvs, float2 uv) noexcept
{
    if (uvs == nullptr)
        return;
    for (unsigned i = 0; i < uvChannelCount; ++i)
        uvs[i] = uv;
}

float3 hitPosition(RTCRayHit const& rh) noexcept
{
    float const t = rh.ray.tfar;
    return float3{rh.ray.org_x + t * rh.ray.dir_x, rh.ray.org_y + t * rh.ray.dir_y, rh.ray.org_z + t * rh.ray.dir_z};
}

// The ray must be in world space, because the normal is already there when it is compared with the
// direction. The uv are those the shape's test put in its candidate.
bool simpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance, float3 localNormal,
               bool wantUvs) noexcept
{
    normal = localNormalToWorld(instance.inverseMatrixF.m, localNormal);
    bool const front = faceRay(normal, rh.ray);
    if (wantUvs)
        fillUvs(uvs, float2{rh.hit.u, rh.hit.v});
    return front;
}

double3 transformVector(Matrix4d const& m, double3 const& v) noexcept
{
    return double3{m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                   m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                   m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

// Adds the translation that transformVector leaves out.
double3 transformPoint(Matrix4d const& m, double3 const& p) noexcept
{
    double3 const l = transformVector(m, p);
    return double3{l.x + m.m[0][3], l.y + m.m[1][3], l.z + m.m[2][3]};
}

float4 instanceTangent(Instance const& instance) noexcept
{
    // Column 0 of the local-to-world matrix is the image of the local x axis; below a length of
    // 1e-8 the fixed tangent is returned instead.
    auto const& m = instance.matrixF.m;
    float3 const a{m[0][0], m[1][0], m[2][0]};
    float const len2 = dot(a, a);
    if (!(len2 >= 1e-16f))
        return float4{1.f, 0.f, 0.f, 1.f};
    float3 const t = normalisedFast(a);
    return float4{t.x, t.y, t.z, 1.f};
}

void storeAreas(Instance& instance, double const* areas, unsigned count, float scale)
{
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr)
        return;
    // Totals are cleared first, so the early return for a bad scale or a failed allocation leaves
    // no stale values behind.
    data->totalArea = 0.0;
    data->inverseTotalArea = 0.0;
    if (!(scale > 0.f) || !data->areas.create(count)) {
        data->areas.free();
        return;
    }
    double total = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        data->areas[i] = areas[i];
        total += areas[i];
    }
    data->totalArea = total;
    // Both bounds matter: a total of 4 stores 0.25, while totals under 1e-24 or over about 1e24
    // keep their total but leave the inverse at 0.
    if (total >= smallestArea && 1.0 / total >= smallestArea)
        data->inverseTotalArea = 1.0 / total;
}

void preparePlanarEmitter(Instance& instance) noexcept
{
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr)
        return;
    auto const& m = instance.matrixF.m;
    data->emitterPosition = float3{m[0][3], m[1][3], m[2][3]};
    auto const& inv = instance.inverseMatrixF.m;
    // Row 2 of the inverse is what localNormalToWorld yields for (0, 0, 1), so the normal stays
    // perpendicular to the plane even under shear.
    data->emitterNormal = normalisedFast(float3{inv[2][0], inv[2][1], inv[2][2]});
}

} // namespace tq::quelt::impl
