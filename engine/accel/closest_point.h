#pragma once

// The distance from a point to a triangle, for the closest-point queries of a
// random walk: the walk skips a ray query only where this distance says no
// surface can lie on the step, so the distance must not come out long.

#include "core/containers/quelt_small_types.h"
#include "core/containers/small_vector_math.h"

namespace tq::quelt {

// The squared distance from p to the triangle abc, by the triangle's Voronoi
// regions (vertex, edge or face; Ericson, Real-Time Collision Detection,
// 5.1.5). In double precision: the region tests multiply differences of dot
// products, which cancel on thin triangles, and a wrong region gives a point
// of the triangle that is not the closest, a distance too long. From floats
// the differences and dot products are exact or nearly so in double.
inline double squaredDistanceToTriangle(float3 point, float3 corner0, float3 corner1, float3 corner2) noexcept
{
    double3 const p{point.x, point.y, point.z};
    double3 const a{corner0.x, corner0.y, corner0.z};
    double3 const b{corner1.x, corner1.y, corner1.z};
    double3 const c{corner2.x, corner2.y, corner2.z};
    double3 const ab = b - a, ac = c - a, ap = p - a;
    double const d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return dot(ap, ap);
    double3 const bp = p - b;
    double const d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return dot(bp, bp);
    double const vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        double3 const q = ap - ab * (d1 / (d1 - d3));
        return dot(q, q);
    }
    double3 const cp = p - c;
    double const d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return dot(cp, cp);
    double const vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        double3 const q = ap - ac * (d2 / (d2 - d6));
        return dot(q, q);
    }
    double const va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        double3 const q = bp - (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        return dot(q, q);
    }
    // Inside the face: the distance to the plane, from the normal rather
    // than from barycentric weights, which a thin triangle makes inexact.
    double3 const n = cross(ab, ac);
    double const nn = dot(n, n);
    // A triangle without area has no face region; its edges were closer.
    if (!(nn > 0.0))
        return 0.0;
    double const h = dot(ap, n);
    return h * h / nn;
}

} // namespace tq::quelt
