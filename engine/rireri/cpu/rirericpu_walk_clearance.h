#pragma once

// The clearance of a random walk inside its instance: a ball around a point
// of the walk that no surface of the instance's own scene enters. A step
// that stays inside the ball cannot reach a surface, so its ray query would
// find nothing, and the walk takes the step without asking: the same walk,
// the same numbers drawn, the same image. One closest-point query stands for
// the ray queries of every step the ball holds, and a walk deep inside a
// forward-scattering medium takes many short steps before it leaves a ball
// a few flights wide.
//
// The ball is kept in the own scene's object space, where the queries run:
// a step is taken there as the ray query would take it (its origin and
// direction through the instance's inverse), and the triangle inequality
// places the whole step in the ball. Every distance is shortened by a margin
// far above the kernel's rounding, so a surface the ray query would report
// on the step is never inside the ball.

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
// is left sooner deep inside. Over the generated hall's plastics 16 costs
// the least (8 and 32 a path 160 and 50 instructions more).
inline constexpr float kClearanceFlights = 16.f;

// The margin, relative to the largest coordinate of the own scene's points:
// 8 to 16 units in the last place of a float there, where the kernel's
// tests round by one or two (its triangles are tested relative to the ray's
// origin). The distances themselves are worked out in double.
inline constexpr float kClearanceMargin = 1.f / 1048576.f;

// A closest-point query's callback: shrinks the query's radius to the
// distance of element `primID` when it is nearer. The query visits every
// element of a leaf whose box it reaches, most of them farther than the
// radius: the distance to the element's box, never longer than the distance
// to the element, turns those away before the exact distance is worked out.
inline bool shrinkToElement(RTCPointQueryFunctionArguments* args) noexcept
{
    ElementCorners const& e = *static_cast<ElementCorners const*>(args->userPtr);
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
    float const r = query.radius;
    if (!(boxDistance2 < r * r))
        return false;
    float3 const q{query.x, query.y, query.z};
    double d2 = squaredDistanceToTriangle(q, points[i0], points[i1], points[i3]);
    if (quad)
        d2 = std::min(d2, squaredDistanceToTriangle(q, points[i2], points[i3], points[i1]));
    if (!(d2 < double(r) * double(r)))
        return false;
    query.radius = static_cast<float>(std::sqrt(d2));
    return true;
}

// A step of the walk as the own scene's ray query takes it.
struct ObjectStep {
    float3 origin;
    float length;
};

inline ObjectStep objectStep(Instance const& instance, RTCRay const& ray) noexcept
{
    float3 const o{ray.org_x, ray.org_y, ray.org_z};
    float3 const d{ray.dir_x, ray.dir_y, ray.dir_z};
    if (instance.untransformed)
        return {o, ray.tfar * length(d)};
    // As intersectWalkedInstance takes the ray into object space; the two
    // must stay alike (the reason for two copies is there).
    auto const& m = instance.inverseMatrixF.m;
    float3 const lo{m[0][0] * o.x + m[0][1] * o.y + m[0][2] * o.z + m[0][3],
                    m[1][0] * o.x + m[1][1] * o.y + m[1][2] * o.z + m[1][3],
                    m[2][0] * o.x + m[2][1] * o.y + m[2][2] * o.z + m[2][3]};
    float3 const ld{m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
                    m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
    return {lo, ray.tfar * length(ld)};
}

// The end of `ray` in object space, roughly: for decisions, not for bounds.
inline float3 objectEnd(Instance const& instance, RTCRay const& ray) noexcept
{
    RTCRay end = ray;
    end.org_x += ray.dir_x * ray.tfar;
    end.org_y += ray.dir_y * ray.tfar;
    end.org_z += ray.dir_z * ray.tfar;
    return objectStep(instance, end).origin;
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
        margin = geometry->ownSceneCorners.extent * kClearanceMargin;
    }

    // The step that brought the walk to its first event here, from a point
    // that is mostly where it entered through the surface: that surface lies
    // within the step's length, which decides whether the first step is
    // worth a query. It only decides that: a step is still held by a ball
    // alone.
    void cameAlong(RTCRay const& ray) noexcept
    {
        if (geometry == nullptr)
            return;
        centre = objectEnd(*instance, ray);
        nearest = objectStep(*instance, ray).length;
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
            return true;
        // The surface the last query found lies at most `off` farther from
        // here: when that is within the step, no ball here holds the step,
        // and the query would be wasted (a walk near its surface).
        if (nearest + off < step.length)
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
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        rtcPointQuery(geometry->embreeScene, &query, &context, shrinkToElement,
                      const_cast<ElementCorners*>(&geometry->ownSceneCorners));
        centre = step.origin;
        radius = query.radius - margin;
        // Nothing within the reach bounds nothing beyond it.
        nearest = query.radius < asked ? query.radius : std::numeric_limits<float>::infinity();
        return step.length < radius;
    }

private:
    Intersector const* geometry = nullptr;
    Instance const* instance = nullptr;
    float reach = 0.f;
    float margin = 0.f;
    float3 centre{0.f, 0.f, 0.f};
    float radius = 0.f;
    // The distance from the centre to the surface the last query found;
    // infinite when it found none (and before the first).
    float nearest = std::numeric_limits<float>::infinity();
};

} // namespace tq::quelt::rireri::cpu::impl
