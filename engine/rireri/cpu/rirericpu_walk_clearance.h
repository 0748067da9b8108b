#pragma once

// The clearance of a random walk inside its instance: a ball around a point
// of the walk that only a few triangles of the instance's own scene enter,
// and their planes. A step that stays inside the ball and on one side of
// each of those planes cannot reach a surface, so its ray query would find
// nothing, and the walk takes the step without asking: the same walk, the
// same numbers drawn, the same image. One closest-point query stands for
// the ray queries of every step the ball holds. Most of a walk's steps are
// taken a few flights below the surface it entered through, beside the one
// or two triangles there: the planes hold those steps, where a ball that no
// triangle enters would be a flight wide.
//
// The ball is kept in the own scene's object space, where the queries run:
// a step is taken there as the ray query would take it (its origin and
// direction through the instance's inverse), and the triangle inequality
// places the whole step in the ball. The ball's radius and each plane keep
// a margin far above the kernel's rounding, so a surface the ray query would
// report on the step is never inside the ball or beside a plane.

#include "engine/accel/closest_point.h"
#include "engine/accel/embree.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material_records.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace tq::quelt::rireri::cpu::impl {

// The ball's reach: the flights of the medium's longest mean free path it
// asks about. A wider query visits more of the structure; a narrower ball
// is left sooner. Over the generated hall's plastics 32 costs the least (16
// and 64 a path 310 and 100 instructions more).
inline constexpr float kClearanceFlights = 32.f;

// The ball's margin, relative to the largest coordinate of the own scene's
// points: 8 to 16 units in the last place of a float there, where the
// kernel's tests round by one or two (its triangles are tested relative to
// the ray's origin). The distances themselves are worked out in double.
inline constexpr float kClearanceMargin = 1.f / 1048576.f;

// The triangles a ball may reach into and still hold steps: a walk near its
// surface takes most of its steps beside one or two of them (a quad is two).
// The hall's walks cost 510 instructions a path more with eight.
inline constexpr unsigned kClearancePlanes = 4;

// A kept plane's margin, in units of the largest distance its rounding
// scales with (the triangle's corners and the step from the ball's centre),
// at float's unit roundoff: the kernel tests a triangle relative to the
// ray's origin, and its rounding there takes one or two of these units,
// times how far the triangle is from having no area.
inline constexpr double kPlaneMargin = 16.0 / 16777216.0;

// The triangles a closest-point query found within its ball, each kept as
// its plane about the ball's centre. The ball's radius is the distance of
// the nearest triangle not kept (or the reach): every triangle that enters
// the ball is one of these. A step inside the ball that stays on one side of
// every kept plane, by the plane's margin, then meets no triangle.
struct ClearanceNeighbours {
    ElementCorners const* elements = nullptr;
    // The radius asked for: no step the ball holds is longer.
    float asked = 0.f;
    unsigned kept = 0;
    double distance2[kClearancePlanes];
    // The planes, four lanes to an instruction: the unit normal, the plane's
    // offset from the centre along it and the margin a step keeps from it. A
    // lane without a triangle has no normal and an offset far below, so
    // every point is above it.
    alignas(16) float nx[kClearancePlanes];
    alignas(16) float ny[kClearancePlanes];
    alignas(16) float nz[kClearancePlanes];
    alignas(16) float offset[kClearancePlanes];
    alignas(16) float margin[kClearancePlanes];

    void clear(float radius) noexcept
    {
        asked = radius;
        kept = 0;
        for (unsigned k = 0; k < kClearancePlanes; ++k) {
            nx[k] = ny[k] = nz[k] = margin[k] = 0.f;
            offset[k] = -std::numeric_limits<float>::max();
        }
    }

    // Takes in triangle abc, at squared distance d2 inside the query's
    // radius; shrinks the radius when the triangle cannot be kept or takes
    // the place of a farther one. True when the radius shrank.
    bool admit(RTCPointQuery& query, float3 a, float3 b, float3 c, double d2) noexcept
    {
        double3 const centre{query.x, query.y, query.z};
        double3 const pa = double3{a.x, a.y, a.z} - centre;
        double3 const pb = double3{b.x, b.y, b.z} - centre;
        double3 const pc = double3{c.x, c.y, c.z} - centre;
        double3 const ab = pb - pa, ac = pc - pa, bc = pc - pb;
        double3 const n = cross(ab, ac);
        double const nn = dot(n, n);
        // Without area there is no plane to stay beside: the ball ends there.
        if (!(nn > 0.0)) {
            query.radius = static_cast<float>(std::sqrt(d2));
            return true;
        }
        unsigned slot = kept;
        bool shrunk = false;
        if (kept == kClearancePlanes) {
            slot = 0;
            for (unsigned k = 1; k < kClearancePlanes; ++k)
                if (distance2[k] > distance2[slot])
                    slot = k;
            // The farther of the farthest kept and the new one ends the
            // ball; the nearer is kept.
            query.radius = static_cast<float>(std::sqrt(std::max(distance2[slot], d2)));
            shrunk = true;
            if (!(d2 < distance2[slot]))
                return true;
        } else {
            ++kept;
        }
        double const area2 = std::sqrt(nn);
        double const inverse = 1.0 / area2;
        // The kernel's normal turns by its rounding over how far the
        // triangle is from a line: the longest edge squared over twice the
        // area, about 2 for a well-shaped triangle.
        double const longest2 = std::max({dot(ab, ab), dot(ac, ac), dot(bc, bc)});
        double const reachOut = std::sqrt(std::max({dot(pa, pa), dot(pb, pb), dot(pc, pc)})) + 2.0 * asked;
        distance2[slot] = d2;
        nx[slot] = static_cast<float>(n.x * inverse);
        ny[slot] = static_cast<float>(n.y * inverse);
        nz[slot] = static_cast<float>(n.z * inverse);
        offset[slot] = static_cast<float>(dot(n, pa) * inverse);
        margin[slot] = static_cast<float>(kPlaneMargin * reachOut * std::max(1.0, longest2 * inverse));
        return shrunk;
    }
};

// A closest-point query's callback: takes in the triangles of element
// `primID` that enter the query's ball. The query visits every element of
// a leaf whose box it reaches, most of them farther than the radius: the
// distance to the element's box, never longer than the distance to the
// element, turns those away before the exact distance is worked out.
inline bool gatherNearElement(RTCPointQueryFunctionArguments* args) noexcept
{
    ClearanceNeighbours& neighbours = *static_cast<ClearanceNeighbours*>(args->userPtr);
    ElementCorners const& e = *neighbours.elements;
    std::uint32_t const* c = e.corners + std::size_t(args->primID) * e.stride;
    RTCPointQuery& query = *args->query;
    bool const quad = e.count == 4;
    float3 const* points = e.points;
    std::uint32_t const i0 = c[0], i1 = c[1], i2 = c[2], i3 = c[quad ? 3 : 2];
    // Four lanes a corner: the points' arrays hold 16 bytes at every point,
    // as the kernel reads them; the fourth lane is masked off.
    __m128 const a = _mm_loadu_ps(&points[i0].x), b = _mm_loadu_ps(&points[i1].x);
    __m128 const m = _mm_loadu_ps(&points[i2].x), d = _mm_loadu_ps(&points[i3].x);
    __m128 const lo = _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(m, d));
    __m128 const hi = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(m, d));
    __m128 const p = _mm_setr_ps(query.x, query.y, query.z, 0.f);
    __m128 const xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 const out = _mm_and_ps(_mm_max_ps(_mm_max_ps(_mm_sub_ps(lo, p), _mm_sub_ps(p, hi)), _mm_setzero_ps()), xyz);
    __m128 const squares = _mm_mul_ps(out, out);
    __m128 const pairs = _mm_add_ps(squares, _mm_movehl_ps(squares, squares));
    float const boxDistance2 = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
    if (!(boxDistance2 < query.radius * query.radius))
        return false;
    float3 const q{query.x, query.y, query.z};
    // A quad is the two triangles the kernel tests: 0 1 3 and 2 3 1.
    bool shrunk = false;
    double const first = squaredDistanceToTriangle(q, points[i0], points[i1], points[i3]);
    if (first < double(query.radius) * double(query.radius))
        shrunk = neighbours.admit(query, points[i0], points[i1], points[i3], first);
    if (quad) {
        double const second = squaredDistanceToTriangle(q, points[i2], points[i3], points[i1]);
        if (second < double(query.radius) * double(query.radius))
            shrunk = neighbours.admit(query, points[i2], points[i3], points[i1], second) || shrunk;
    }
    return shrunk;
}

// A step of the walk as the own scene's ray query takes it.
struct ObjectStep {
    float3 origin;
    // From the origin to the step's end.
    float3 travel;
    float length;
};

inline ObjectStep objectStep(Instance const& instance, RTCRay const& ray) noexcept
{
    float3 const o{ray.org_x, ray.org_y, ray.org_z};
    float3 const d{ray.dir_x, ray.dir_y, ray.dir_z};
    // A geometry joined to the top level holds world-space points.
    if (instance.untransformed || instance.intersector->embreeDirect)
        return {o, d * ray.tfar, ray.tfar * length(d)};
    // As intersectWalkedInstance takes the ray into object space; the two
    // must stay alike (the reason for two copies is there).
    auto const& m = instance.inverseMatrixF.m;
    float3 const lo{m[0][0] * o.x + m[0][1] * o.y + m[0][2] * o.z + m[0][3],
                    m[1][0] * o.x + m[1][1] * o.y + m[1][2] * o.z + m[1][3],
                    m[2][0] * o.x + m[2][1] * o.y + m[2][2] * o.z + m[2][3]};
    float3 const ld{m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                    m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
    return {lo, ld * ray.tfar, ray.tfar * length(ld)};
}

class WalkClearance {
public:
    // No clearance where the walked instance's own scene holds other than
    // triangles and quads, or the medium has no extinction to scale by.
    WalkClearance(Instance const* walked, NestedMedium const& medium) noexcept
    {
        if (walked == nullptr || walked->intersector->ownSceneCorners.count == 0)
            return;
        float smallest = 0.f;
        for (float const sigma : medium.extinction.v)
            if (sigma > 0.f && (smallest == 0.f || sigma < smallest))
                smallest = sigma;
        if (!(smallest > 0.f))
            return;
        geometry = walked->intersector;
        instance = walked;
        reach = kClearanceFlights / smallest;
        ballMargin = geometry->ownSceneCorners.extent * kClearanceMargin;
        neighbours.elements = &geometry->ownSceneCorners;
        neighbours.clear(0.f);
    }

    // Whether the walk's step on `ray` stays clear of every surface, so that
    // its query would find nothing; false whenever that is not certain.
    bool clears(RTCRay const& ray) noexcept
    {
        if (geometry == nullptr)
            return false;
        ObjectStep const step = objectStep(*instance, ray);
        float const off = length(step.origin - centre);
        if (off + step.length < radius)
            return besidePlanes(step);
        // The triangle that ended the ball lies at most `off` farther from
        // here: when that is within the step, no ball here holds the step,
        // and the query would be wasted.
        if (ended + off < step.length)
            return false;
        // A new ball around the step's origin. The reach is in world units
        // along the step: the step's own scale takes it into object space.
        float const scale = ray.tfar > 0.f ? step.length / ray.tfar : 1.f;
        RTCPointQuery query;
        query.x = step.origin.x;
        query.y = step.origin.y;
        query.z = step.origin.z;
        query.time = ray.time;
        float const asked = std::max(reach * scale, step.length);
        query.radius = asked;
        neighbours.clear(asked);
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        rtcPointQuery(geometry->embreeScene, &query, &context, gatherNearElement, &neighbours);
        centre = step.origin;
        radius = query.radius - ballMargin;
        // Nothing beyond the kept triangles within the reach bounds nothing
        // beyond it.
        ended = query.radius < asked ? query.radius : std::numeric_limits<float>::infinity();
        return step.length < radius && besidePlanes(step);
    }

private:
    // Whether both ends of the step lie on one side of every kept plane, each
    // by its margin. The ends are taken about the centre, so that their
    // rounding is that of the ball's size, not of the scene's coordinates.
    bool besidePlanes(ObjectStep const& step) const noexcept
    {
        float3 const a = step.origin - centre;
        float3 const b = a + step.travel;
        __m128 const ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
        __m128 const bx = _mm_set1_ps(b.x), by = _mm_set1_ps(b.y), bz = _mm_set1_ps(b.z);
        __m128 const sign = _mm_set1_ps(-0.f);
        int crossed = 0;
        for (unsigned k = 0; k < kClearancePlanes; k += 4) {
            __m128 const nx = _mm_load_ps(neighbours.nx + k), ny = _mm_load_ps(neighbours.ny + k);
            __m128 const nz = _mm_load_ps(neighbours.nz + k), w = _mm_load_ps(neighbours.offset + k);
            __m128 const m = _mm_load_ps(neighbours.margin + k);
            __m128 const sa = _mm_sub_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, ax), _mm_mul_ps(ny, ay)), _mm_mul_ps(nz, az)), w);
            __m128 const sb = _mm_sub_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, bx), _mm_mul_ps(ny, by)), _mm_mul_ps(nz, bz)), w);
            __m128 const above = _mm_cmpgt_ps(_mm_min_ps(sa, sb), m);
            __m128 const below = _mm_cmplt_ps(_mm_max_ps(sa, sb), _mm_xor_ps(m, sign));
            crossed |= ~_mm_movemask_ps(_mm_or_ps(above, below)) & 0xf;
        }
        return crossed == 0;
    }

    Intersector const* geometry = nullptr;
    Instance const* instance = nullptr;
    float reach = 0.f;
    float ballMargin = 0.f;
    float3 centre{0.f, 0.f, 0.f};
    float radius = 0.f;
    // The distance from the centre to the triangle that ended the last ball;
    // infinite when none did (and before the first query).
    float ended = std::numeric_limits<float>::infinity();
    ClearanceNeighbours neighbours;
};

} // namespace tq::quelt::rireri::cpu::impl
