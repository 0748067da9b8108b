// The mesh's answers to the ray tracer: the shading record of a hit, cheap
// normals, normals, UVs and tangents of a stored impact, and the visibility
// slots. Every slot only reads the mesh and runs on all render threads at
// once; the per-hit ones allocate nothing and work in single precision.
// With a proxy shape every slot answers through it. The small transforms
// below are forced inline: the hit runs for every shaded vertex, and as calls
// they cost more than their arithmetic.

#include "engine/geometry/mesh.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/geometry/mesh_corners.h"
#include "engine/geometry/mesh_lanes.h"
#include "engine/threads/types_old.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// The shading records are built for AVX2 beside the baseline, the build the
// processor runs chosen when the library loads. AVX2 brings no fused
// multiply-add, so both builds make the same operations in the same order
// and give the same bits; its three-operand forms spare the register copies
// of the baseline's two-operand ones, about a seventh of a hit's
// instructions. The builds are of functions of this file alone, so that
// their choice stays inside the library.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUELT_MESH_HIT_BUILDS [[gnu::target_clones("avx2", "default")]]
#else
#define QUELT_MESH_HIT_BUILDS
#endif

namespace tq::quelt {

namespace {

using impl::blend;
using impl::Corners;

// The normal transform: n times the upper-left 3×3 of the world-to-object
// matrix, as a row vector.
[[gnu::always_inline]] inline float3 normalToWorld(Matrix4f const& inverse, float3 n) noexcept
{
    auto const& m = inverse.m;
    return {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
            n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

[[gnu::always_inline]] inline float3 pointToWorld(Matrix4f const& matrix, float3 p) noexcept
{
    auto const& m = matrix.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

[[gnu::always_inline]] inline float3 hitNormal(RTCRayHit const& hit) noexcept
{
    return {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
}

[[gnu::always_inline]] inline float3 rayDirection(RTCRayHit const& hit) noexcept
{
    return {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z};
}

// normalToWorld and pointToWorld by the identity, signed zeros included, so
// that an untransformed instance's hit gives the transformed values bit for
// bit. A product's component is the input's own unless that is zero; a sum of
// zeros is -0 only when every term is, so a zero comes out -0 in the normal
// only when all three components are negative or -0, and never in the point,
// whose last term is the translation's +0.
[[gnu::always_inline]] inline float3 identityNormal(float3 n) noexcept
{
    float const zero = n.x * 0.f + n.y * 0.f + n.z * 0.f;
    return {n.x + zero, n.y + zero, n.z + zero};
}

[[gnu::always_inline]] inline float3 identityPoint(float3 p) noexcept
{
    return {p.x + 0.f, p.y + 0.f, p.z + 0.f};
}

// The hit's normal, flipped when the mesh asks for it, as the ray tracer
// gives it in object space.
[[gnu::always_inline]] inline float3 objectNormal(RTCRayHit const& hit, bool flip) noexcept
{
    float3 const ng = hitNormal(hit);
    return flip ? neg(ng) : ng;
}

// The unit world normal ng turned toward the side the ray came from; `c` is
// its cosine with the ray before the turn.
[[gnu::always_inline]] inline float3 turnedToRay(float3 ng, RTCRayHit const& hit, float& c) noexcept
{
    c = dot(rayDirection(hit), ng);
    return c > 0.f ? neg(ng) : ng;
}

// The hit's geometric normal in world space, turned toward the side the ray
// came from; `c` is its cosine with the ray before the turn.
[[gnu::always_inline]] inline float3 facingNormal(RTCRayHit const& hit, Instance const& instance, bool flip,
                                                  float& c) noexcept
{
    return turnedToRay(fastNormalize(normalToWorld(instance.inverseMatrixF, objectNormal(hit, flip))), hit, c);
}

// Slightly below 2^-18 of the larger of the position's magnitude and the
// distance travelled: the error of the hit point grows with both.
[[gnu::always_inline]] inline float hitOffset(float3 W, float t) noexcept
{
    float const ax = std::fabs(W.x), ay = std::fabs(W.y), az = std::fabs(W.z);
    float const axy = ax > ay ? ax : ay;
    float const azt = az > t ? az : t;
    float const scale = axy > azt ? axy : azt;
    float const epsilon = 3.8146879e-6f * scale;
    return epsilon >= 1e-12f ? epsilon : 1e-12f;
}

// The record of a point that stays on the surface: the ray origins are the
// position pushed off along the geometric normal.
[[gnu::always_inline]] inline void setSurfacePoint(HitPoint& hitPoint, float3 W, float3 ng, float3 ns,
                                                   float epsilon) noexcept
{
    hitPoint.position = W;
    hitPoint.frontPosition = madd(W, ng, epsilon);
    hitPoint.backPosition = madd(W, ng, -epsilon);
    hitPoint.kind = HitPoint::kindSurface;
    hitPoint.normal = ng;
    hitPoint.altNormal = ns;
}

// The frame of a hit without mesh tangents: it follows (0, 0, 1) with sign 1.
inline constexpr float4 kNoTangent{0.f, 0.f, 1.f, 1.f};

// n times the upper-left 3×3 of `matrix` as a row vector, normalised, in
// double precision.
float3 rowTransformDouble(float3 n, Matrix4d const& matrix) noexcept
{
    auto const& m = matrix.m;
    double const x = n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0];
    double const y = n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1];
    double const z = n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2];
    double const length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0))
        return {float(x), float(y), float(z)};
    return {float(x / length), float(y / length), float(z / length)};
}

} // namespace

// The corners of element e at (u, v): a triangle of the grid list, else the
// half of the polygon that holds the point.
[[gnu::always_inline]] static inline Corners elementCorners(Mesh const& mesh, std::uint32_t e, float2 uv) noexcept
{
    if (mesh.triangles.size != 0)
        return impl::triangleCorners(mesh.triangles.data[e], uv);
    return impl::polygonCorners(mesh.polygons.data[e], uv);
}

static void elementUVs(Mesh const& mesh, float2* out, std::uint32_t e, float2 uv)
{
    if (mesh.triangles.size != 0)
        mesh.computeChannelsUVasTriangle(out, mesh.triangles.data[e], uv);
    else
        mesh.computeChannelsUVasQuad(out, mesh.polygons.data[e], uv);
}

// The tangent of channel k interpolated over the corners, its sign the
// product of the corners' signs; a zero sum gives (0, 0, 1) with sign 1.
static float4 interpolatedTangent(Mesh const& mesh, Corners const& c, std::uint64_t k) noexcept
{
    std::uint64_t const channels = mesh.state.uvChannels;
    float4 const t0 = mesh.tangents.data[c.index[0] * channels + k];
    float4 const t1 = mesh.tangents.data[c.index[1] * channels + k];
    float4 const t2 = mesh.tangents.data[c.index[2] * channels + k];
    float3 const xyz{t0.x * c.weight.x + t1.x * c.weight.y + t2.x * c.weight.z,
                     t0.y * c.weight.x + t1.y * c.weight.y + t2.y * c.weight.z,
                     t0.z * c.weight.x + t1.z * c.weight.y + t2.z * c.weight.z};
    return {xyz.x, xyz.y, xyz.z, t0.w * t1.w * t2.w};
}

// Whether the mesh has tangents for channel k.
static bool hasTangent(Mesh const& mesh, std::uint64_t k) noexcept
{
    return mesh.tangents.size != 0 && k < mesh.state.uvChannels;
}

std::uint64_t Mesh::onGetNumElements() const
{
    if (proxy)
        return proxy->onGetNumElements();
    return triangles.size != 0 ? triangles.size : polygons.size;
}

bool Mesh::onHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, float2* uvOut,
                 RTCRayHit const& hit, Instance const& instance, Material const& material) const
{
    if (proxy)
        return proxy->onHit(localPosition, hitPoint, frame, uvOut, hit, instance, material);
    return shadeHit(localPosition, hitPoint, frame, uvOut, hit, instance, material);
}

bool Mesh::onHitWithoutUVs(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, RTCRayHit const& hit,
                           Instance const& instance, Material const& material) const
{
    // Frames are only made for flat polygons without tangents or a proxy:
    // tested first, the common case of a box or a room skips the rest.
    if (hit.hit.primID < flatFrames.size && instance.untransformed)
        return shadeUntransformedFlatHit(localPosition, hitPoint, frame, hit, hit.hit.primID);
    if (proxy)
        return proxy->onHitWithoutUVs(localPosition, hitPoint, frame, hit, instance, material);
    // Tested here rather than in shadeHit, whose set-up for the general case
    // would come first.
    if ((state.flatNormals != 0 || normals.size == 0) && tangents.size == 0)
        return shadeFlatHit(localPosition, hitPoint, frame, hit, instance);
    return shadeHit(localPosition, hitPoint, frame, nullptr, hit, instance, material);
}

// The shared normal of polygon e (p), stored or, before the mesh was handed
// to the ray tracer, computed.
[[gnu::always_inline]] static inline float3 polygonNormal(Mesh const& mesh, std::uint32_t e, uint4 p) noexcept
{
    if (e < mesh.polygonNormals.size)
        return mesh.polygonNormals.data[e];
    return mesh.computeQuadSharedGeometricUnnormalizedNormal(p);
}

// The shading normal of a flat non-planar polygon in world space, on the
// side of ng.
[[gnu::always_inline]] static inline float3 polygonShadingNormal(Mesh const& mesh, std::uint32_t e, uint4 p,
                                                                 Instance const& instance, float3 ng) noexcept
{
    float3 const ns = safeNormalize(normalToWorld(instance.inverseMatrixF, polygonNormal(mesh, e, p)));
    return dot(ns, ng) < 0.f ? neg(ns) : ns;
}

void Mesh::updateFlatFrames()
{
    flatFrames.free();
    if (!flatFrames.create(polygons.size))
        return;
    // The render threads compute with flush-to-zero and denormals-are-zero;
    // the frames are made in the same mode so that they hold what those
    // threads' hits would compute.
#if defined(__x86_64__)
    unsigned int const saved = _mm_getcsr();
    ThreadOld::SetMxcsrState(true);
#endif
    Matrix4f const identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (std::uint64_t e = 0; e < polygons.size; ++e) {
        float3 const raw = computeQuadSharedGeometricUnnormalizedNormal(polygons.data[e]);
        float3 const n = safeNormalize(normalToWorld(identity, raw));
        FlatFrames& f = flatFrames.data[e];
        f.side[0] = TangentFrame(n, kNoTangent);
        f.side[1] = TangentFrame(neg(n), kNoTangent);
    }
#if defined(__x86_64__)
    _mm_setcsr(saved);
#endif
}

// shadeFlatHit's arithmetic with the identity transforms left out and the
// shared normal's frames read: polygonShadingNormal gives side[0].normal or,
// against ng, side[1].normal, and each side's frame is the one made from it.
QUELT_MESH_HIT_BUILDS static bool untransformedFlatHitRecord(Mesh const& mesh, float3& localPosition,
                                                             HitPoint& hitPoint, TangentFrame& frame,
                                                             RTCRayHit const& hit, std::uint32_t e)
{
    float c;
    float3 const ng = turnedToRay(fastNormalize(identityNormal(objectNormal(hit, mesh.state.flipNormals))), hit, c);
    uint4 const p = mesh.polygons.data[e];
    Corners const corners = impl::polygonCorners(p, float2{hit.hit.u, hit.hit.v});
    float3 const P = blend(mesh.points.data, corners);
    localPosition.x = P.x;
    localPosition.y = P.y;
    localPosition.z = P.z;
    float3 const W = identityPoint(P);
    float const epsilon = hitOffset(W, hit.ray.tfar);
    if (p.z != p.w) {
        Mesh::FlatFrames const& f = mesh.flatFrames.data[e];
        TangentFrame const& side = f.side[dot(f.side[0].normal, ng) < 0.f ? 1 : 0];
        setSurfacePoint(hitPoint, W, ng, side.normal, epsilon);
        frame = side;
    } else {
        setSurfacePoint(hitPoint, W, ng, ng, epsilon);
        frame = TangentFrame(ng, kNoTangent);
    }
    return c <= 0.f;
}

bool Mesh::shadeUntransformedFlatHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame,
                                     RTCRayHit const& hit, std::uint32_t e) const
{
    return untransformedFlatHitRecord(*this, localPosition, hitPoint, frame, hit, e);
}

QUELT_MESH_HIT_BUILDS static bool flatHitRecord(Mesh const& mesh, float3& localPosition, HitPoint& hitPoint,
                                                TangentFrame& frame, RTCRayHit const& hit, Instance const& instance)
{
    float c;
    float3 const ng = facingNormal(hit, instance, mesh.state.flipNormals, c);
    std::uint32_t const e = hit.hit.primID;
    float2 const uv{hit.hit.u, hit.hit.v};
    Corners corners;
    float3 ns = ng;
    if (mesh.triangles.size != 0) {
        corners = impl::triangleCorners(mesh.triangles.data[e], uv);
    } else {
        uint4 const p = mesh.polygons.data[e];
        corners = impl::polygonCorners(p, uv);
        // Both halves of a non-planar polygon shade with one normal, so the
        // crease between them does not show.
        if (p.z != p.w)
            ns = polygonShadingNormal(mesh, e, p, instance, ng);
    }
    float3 const P = blend(mesh.points.data, corners);
    // Component by component: a whole copy goes through the stack in 8- and
    // 4-byte pieces that the load after it cannot be forwarded from.
    localPosition.x = P.x;
    localPosition.y = P.y;
    localPosition.z = P.z;
    float3 const W = pointToWorld(instance.matrixF, P);
    setSurfacePoint(hitPoint, W, ng, ns, hitOffset(W, hit.ray.tfar));
    frame = TangentFrame(ns, kNoTangent);
    return c <= 0.f;
}

bool Mesh::shadeFlatHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, RTCRayHit const& hit,
                        Instance const& instance) const
{
    return flatHitRecord(*this, localPosition, hitPoint, frame, hit, instance);
}

// Every corner the element may use (a polygon's fourth is its third for a
// triangle), since the half the hit lands in is not known yet: the points
// and what the general hit reads besides them.
void Mesh::onPrefetchHit(std::uint32_t e) const
{
    std::uint32_t corner[4];
    unsigned count = 3;
    if (triangles.size != 0) {
        uint3 const t = triangles.data[e];
        corner[0] = t.x, corner[1] = t.y, corner[2] = t.z;
    } else {
        uint4 const p = polygons.data[e];
        corner[0] = p.x, corner[1] = p.y, corner[2] = p.z, corner[3] = p.w;
        count = p.z != p.w ? 4 : 3;
    }
    bool const smooth = state.flatNormals == 0 && normals.size != 0;
    std::uint64_t const channels = state.uvChannels;
    bool const withTangents = tangents.size != 0 && channels != 0;
    for (unsigned k = 0; k < count; ++k) {
        std::uint32_t const v = corner[k];
        __builtin_prefetch(points.data + v);
        if (smooth)
            __builtin_prefetch(normals.data + v);
        if (channels != 0)
            __builtin_prefetch(uvs.data + v * channels);
        // The first channel's tangent, the one nearly every material reads.
        if (withTangents)
            __builtin_prefetch(tangents.data + v * channels);
    }
}

// The general hit, four lanes a vector (mesh_lanes.h): each value is the
// one the float3 forms above would give, the arithmetic in the same order.
// The UV sets are left to the caller, with the corners they blend from;
// `uvOut` only says whether it reads them, so that they are asked for ahead.
QUELT_MESH_HIT_BUILDS static bool hitRecord(Mesh const& mesh, float3& localPosition, HitPoint& hitPoint,
                                            TangentFrame& frame, Corners& corners, float2 const* uvOut,
                                            RTCRayHit const& hit, Instance const& instance,
                                            Material const& material)
{
    namespace L = impl::lanes;
    // The geometric normal as facingNormal makes it; the ray tracer's normal
    // and direction are 16-byte aligned, their fourth words (u, time) unread.
    L::Lanes ng = _mm_load_ps(&hit.hit.Ng_x);
    if (mesh.state.flipNormals)
        ng = L::negate(ng);
    ng = L::rowTimes(instance.inverseMatrixF, ng);
    ng = L::mul(ng, L::broadcast(fastInvLength(L::dot(ng, ng))));
    float const c = L::dot(_mm_load_ps(&hit.ray.dir_x), ng);
    if (c > 0.f)
        ng = L::negate(ng);

    std::uint32_t const e = hit.hit.primID;
    float2 const uv{hit.hit.u, hit.hit.v};
    corners = elementCorners(mesh, e, uv);
    bool const smooth = mesh.state.flatNormals == 0 && mesh.normals.size != 0;
    // The corners' data lie far apart in large meshes: ask for all of it at
    // once so that the cache misses overlap instead of queueing. Only what
    // this hit reads below is fetched (a flat mesh keeps its normals unread),
    // and the tests are made once rather than per corner.
    std::uint64_t const channels = mesh.state.uvChannels;
    bool const fetchUVs = uvOut != nullptr && channels != 0;
    bool const fetchTangents = mesh.tangents.size != 0 && channels != 0;
    if (smooth)
        for (std::uint32_t const v : corners.index)
            __builtin_prefetch(mesh.normals.data + v);
    // Where each corner's UV sets and tangents start, for the prefetches and
    // the tangent reads alike.
    std::uint64_t const row[3] = {corners.index[0] * channels, corners.index[1] * channels,
                                  corners.index[2] * channels};
    if (fetchUVs)
        for (std::uint64_t const r : row)
            __builtin_prefetch(mesh.uvs.data + r);
    if (fetchTangents)
        for (std::uint64_t const r : row)
            __builtin_prefetch(mesh.tangents.data + r);
    L::Lanes const wx = L::broadcast(corners.weight.x);
    L::Lanes const wy = L::broadcast(corners.weight.y);
    L::Lanes const wz = L::broadcast(corners.weight.z);
    L::Lanes const q[3] = {L::load(mesh.points.data[corners.index[0]]), L::load(mesh.points.data[corners.index[1]]),
                           L::load(mesh.points.data[corners.index[2]])};
    L::Lanes const P = L::blend(q[0], q[1], q[2], wx, wy, wz);
    L::store(localPosition, P);
    L::Lanes const W = L::pointTimes(instance.matrixColumnsF, P);
    float3 const w3 = L::toFloat3(W);

    float const epsilon = hitOffset(w3, hit.ray.tfar);

    L::Lanes ns;
    L::Lanes cornerNormal[3];
    if (smooth) {
        for (int k = 0; k < 3; ++k)
            cornerNormal[k] = L::load(mesh.normals.data[corners.index[k]]);
        L::Lanes const n = L::rowTimes(instance.inverseMatrixF,
                                       L::blend(cornerNormal[0], cornerNormal[1], cornerNormal[2], wx, wy, wz));
        // safeNormalize, its rare zero case through the float3 form.
        float const lengthSquared = L::dot(n, n);
        if (lengthSquared >= FLT_MIN) {
            ns = L::mul(n, L::broadcast(fastInvLength(lengthSquared)));
        } else {
            float3 const axis = impl::largestAxis(L::toFloat3(n));
            ns = _mm_setr_ps(axis.x, axis.y, axis.z, 0.f);
        }
        if (L::dot(ns, ng) < 0.f) {
            ns = L::negate(ns);
            for (L::Lanes& m : cornerNormal)
                m = L::negate(m);
        }
    } else {
        ns = ng;
        if (mesh.triangles.size == 0) {
            uint4 const p = mesh.polygons.data[e];
            if (p.z != p.w) {
                float3 const flat = polygonShadingNormal(mesh, e, p, instance, L::toFloat3(ng));
                ns = _mm_setr_ps(flat.x, flat.y, flat.z, 0.f);
            }
        }
    }

    bool terminator = false;
    if (smooth && mesh.state.smoothTerminator) {
        // A polygon may be non-planar, so its tests need a margin.
        float const limit = mesh.triangles.size != 0 ? 0.f : 1.75e-5f;
        if (L::dot(L::sub(q[0], q[1]), cornerNormal[0]) >= limit &&
            L::dot(L::sub(q[1], q[2]), cornerNormal[1]) >= limit &&
            L::dot(L::sub(q[2], q[0]), cornerNormal[2]) >= limit) {
            // The point lifted onto the surface the corner normals describe,
            // so that shadow rays leave a coarse tessellation from where a
            // smooth surface would be.
            L::Lanes const w[3] = {wx, wy, wz};
            L::Lanes above = _mm_setzero_ps();
            L::Lanes below = _mm_setzero_ps();
            for (int k = 0; k < 3; ++k) {
                float const d = L::dot(L::sub(P, q[k]), cornerNormal[k]);
                above = L::add(above, L::mul(L::sub(q[k], L::mul(cornerNormal[k], L::broadcast(d < 0.f ? d : 0.f))),
                                             w[k]));
                below = L::add(below, L::mul(L::sub(q[k], L::mul(cornerNormal[k], L::broadcast(d > 0.f ? d : 0.f))),
                                             w[k]));
            }
            L::store(hitPoint.position, W);
            L::store(hitPoint.frontPosition, L::madd(L::pointTimes(instance.matrixColumnsF, above), ng, epsilon));
            L::store(hitPoint.backPosition, L::madd(L::pointTimes(instance.matrixColumnsF, below), ng, -epsilon));
            hitPoint.kind = HitPoint::kindShadingSide;
            terminator = true;
        }
    }
    if (!terminator) {
        L::store(hitPoint.position, W);
        L::store(hitPoint.frontPosition, L::madd(W, ng, epsilon));
        L::store(hitPoint.backPosition, L::madd(W, ng, -epsilon));
        hitPoint.kind = HitPoint::kindSurface;
    }
    L::store(hitPoint.normal, ng);
    L::store(hitPoint.altNormal, ns);

    // kNoTangent unless the mesh has one for this hit.
    L::Lanes tangent = _mm_setr_ps(0.f, 0.f, 1.f, 0.f);
    float sign = 1.f;
    if (mesh.tangents.size != 0) {
        // The call for the named channel alone: every other index is read
        // off the material, and this runs at every hit on a mesh with
        // mesh.tangents.
        quelt_sdk::UVIndex const index = material.uvIndex;
        std::uint32_t const k =
            index == quelt_sdk::uvIndexNamed ? mesh.computeTangentUVIndex(instance, material) : uvChannelOf(index);
        if (hasTangent(mesh, k)) {
            // interpolatedTangent: the sum of the weighted corners, the sign
            // the product of theirs.
            L::Lanes const t0 = L::load(mesh.tangents.data[row[0] + k]);
            L::Lanes const t1 = L::load(mesh.tangents.data[row[1] + k]);
            L::Lanes const t2 = L::load(mesh.tangents.data[row[2] + k]);
            L::Lanes const world = L::linearTimes(instance.matrixColumnsF, L::blend(t0, t1, t2, wx, wy, wz));
            float const inv = fastInvLength(L::dot(world, world));
            if (inv != 0.f) {
                tangent = L::mul(world, L::broadcast(inv));
                sign = L::lane3(L::mul(L::mul(t0, t1), t2));
            }
        }
    }
    L::setFrame(frame, ns, tangent, sign);
    return c <= 0.f;
}

bool Mesh::shadeHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, float2* uvOut,
                    RTCRayHit const& hit, Instance const& instance, Material const& material) const
{
    Corners corners;
    bool const front = hitRecord(*this, localPosition, hitPoint, frame, corners, uvOut, hit, instance, material);
    // Last: a call clobbers every vector register, and here none is live.
    if (uvOut != nullptr)
        channelsUV(uvOut, corners.index, corners.weight);
    return front;
}

bool Mesh::onSimpleHit(float3& normal, float2* uvOut, RTCRayHit const& hit, Instance const& instance,
                       bool wantUVs) const
{
    if (proxy)
        return proxy->onSimpleHit(normal, uvOut, hit, instance, wantUVs);
    float3 n = hitNormal(hit);
    if (state.flipNormals)
        n = neg(n);
    n = fastNormalize(normalToWorld(instance.inverseMatrixF, n));
    float const c = dot(n, rayDirection(hit));
    normal = c > 0.f ? neg(n) : n;
    if (wantUVs)
        elementUVs(*this, uvOut, hit.hit.primID, float2{hit.hit.u, hit.hit.v});
    return c <= 0.f;
}

float3 Mesh::onNormalSmoothHit(RTCRayHit const& hit, Instance const& instance) const
{
    if (proxy)
        return proxy->onNormalSmoothHit(hit, instance);
    float3 n;
    if (state.flatNormals == 0 && normals.size != 0)
        n = blend(normals.data, elementCorners(*this, hit.hit.primID, float2{hit.hit.u, hit.hit.v}));
    else
        n = hitNormal(hit);
    return safeNormalize(normalToWorld(instance.inverseMatrixF, n));
}

void Mesh::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                            Matrix4d const& matrix) const
{
    if (proxy) {
        proxy->onComputeNormals(shadingNormal, geometricNormal, ray, impact, matrix);
        return;
    }
    float3 raw = impact.normal;
    if (state.flipNormals)
        raw = neg(raw);
    geometricNormal = rowTransformDouble(raw, matrix);
    if (state.flatNormals != 0 || normals.size == 0) {
        shadingNormal = geometricNormal;
        return;
    }
    shadingNormal = rowTransformDouble(blend(normals.data, elementCorners(*this, impact.element, impact.uv)), matrix);
}

float4 Mesh::onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const
{
    if (proxy)
        return proxy->onComputeTangent(impact, matrix, channel);
    if (!hasTangent(*this, channel))
        return {0.f, 0.f, 1.f, 1.f};
    float4 const t = interpolatedTangent(*this, elementCorners(*this, impact.element, impact.uv), channel);
    auto const& m = matrix.m;
    float3 const world{float(m[0][0] * t.x + m[0][1] * t.y + m[0][2] * t.z),
                       float(m[1][0] * t.x + m[1][1] * t.y + m[1][2] * t.z),
                       float(m[2][0] * t.x + m[2][1] * t.y + m[2][2] * t.z)};
    float const inv = fastInvLength(dot(world, world));
    if (inv == 0.f)
        return {0.f, 0.f, 1.f, 1.f};
    return {world.x * inv, world.y * inv, world.z * inv, t.w};
}

void Mesh::onComputeUVs(float2* uvOut, float3 position, float2 uv, std::uint32_t element) const
{
    if (proxy) {
        proxy->onComputeUVs(uvOut, position, uv, element);
        return;
    }
    elementUVs(*this, uvOut, element, uv);
}

// The point on the element at the impact's (u, v). The ray's origin plus its
// distance is not good enough here: the distance comes back in single
// precision with an error that grows with the ray's length and the scene's
// extent, and across the surface that error can exceed the step with which
// a continuation ray leaves it, so that in a scene a few hundred units wide
// some rays would leave from behind the surface they bounce off.
void Mesh::onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const
{
    if (proxy) {
        proxy->onUpdateImpact(position, impact, ray, instance);
        return;
    }
    std::uint64_t const count = triangles.size != 0 ? triangles.size : polygons.size;
    if (impact.element >= count || points.size == 0) {
        Intersector::onUpdateImpact(position, impact, ray, instance);
        return;
    }
    Corners const c = elementCorners(*this, impact.element, impact.uv);
    double const w[3] = {c.weight.x, c.weight.y, c.weight.z};
    double3 local{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        float3 const p = points.data[c.index[k]];
        local = double3{local.x + w[k] * p.x, local.y + w[k] * p.y, local.z + w[k] * p.z};
    }
    auto const& m = instance.matrix.m;
    position = double3{m[0][0] * local.x + m[0][1] * local.y + m[0][2] * local.z + m[0][3],
                       m[1][0] * local.x + m[1][1] * local.y + m[1][2] * local.z + m[1][3],
                       m[2][0] * local.x + m[2][1] * local.y + m[2][2] * local.z + m[2][3]};
}

void Mesh::onFixIfNeeded()
{
    if (proxy)
        proxy->onFixIfNeeded();
}

bool Mesh::onIsVisibleByNormalsBPT(float3 a, float3 b, Instance const& instance, bool x, bool y) const
{
    return proxy ? proxy->onIsVisibleByNormalsBPT(a, b, instance, x, y) : true;
}

bool Mesh::onIsVisibleByNormals(float3 direction, Instance const& instance) const
{
    return proxy ? proxy->onIsVisibleByNormals(direction, instance) : true;
}

bool Mesh::onIsVisibleByNormalsSingleSide(float3 a, float3 b, Instance const& instance, bool x) const
{
    return proxy ? proxy->onIsVisibleByNormalsSingleSide(a, b, instance, x) : true;
}

bool Mesh::onIsVisibleByConeAperture(EmitterDataDL& data, float3 direction, float cosAperture,
                                     Instance const& instance) const
{
    return proxy ? proxy->onIsVisibleByConeAperture(data, direction, cosAperture, instance) : true;
}

namespace {

// std::fmin and std::fmax as the C library gives them, without its call on
// ordered operands: there they are one minss / maxss, which yields the
// second operand unless the first is less (greater), so also for -0 and +0.
// A NaN takes the library's own rule (quiet or signalling). Four corners a
// polygon, six calls each, were most of a large mesh's bounds.
inline float libraryMin(float x, float y) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    if (x < y)
        return x;
    if (x >= y)
        return y;
#endif
    return std::fmin(x, y);
}

inline float libraryMax(float x, float y) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    if (x > y)
        return x;
    if (x <= y)
        return y;
#endif
    return std::fmax(x, y);
}

} // namespace

void Mesh::updateBoundingBox()
{
    Bbox box = Bbox::empty();
    auto grow = [&](float3 p) {
        box.min = float3{libraryMin(box.min.x, p.x), libraryMin(box.min.y, p.y), libraryMin(box.min.z, p.z)};
        box.max = float3{libraryMax(box.max.x, p.x), libraryMax(box.max.y, p.y), libraryMax(box.max.z, p.z)};
    };
    for (uint4 const& p : polygons) {
        grow(points.data[p.x]);
        grow(points.data[p.y]);
        grow(points.data[p.z]);
        grow(points.data[p.w]);
    }
    bounds = box;
}

} // namespace tq::quelt
