#pragma once

// Stateless geometry shared by the analytic surfaces and the mesh builders:
// exact ray tests against pieces of spheres and cylinders, a height map as a
// triangle grid, and the welding of repeated points.
//
// Every ray test takes the current nearest distance t by reference and a
// minimum distance tMin. It reports a hit only strictly between the two, and
// then overwrites t, the normal and (where present) the uv; on a miss it
// changes nothing. Roots are found in double precision; points, normals and
// uvs are single precision.

#include "engine/base/engine_types.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class HeightMap;

struct Geometry {
    // The sphere (centre, radius) against a ray in the same space. On entry t
    // is the far limit; a hit beyond tMin and nearer than t sets t, the unit
    // outward normal and the sphere's uv (longitude from +x over 2π, 0 at
    // the +z pole to 1 at the −z pole). From inside, the far side is hit.
    static bool SphereIntersection(float& t, float tMin, float3& normal, float2& uv, float3 origin, float3 direction,
                                   float3 centre, float radius) noexcept;

    // The parallelogram p0 + s e1 + w e2, s and w in [0, 1], from either
    // side; uv receives (s, w).
    static bool QuadIntersection(double& t, float2& uv, double tMin, Ray const& ray, float3 p0, float3 e1,
                                 float3 e2) noexcept;

    // The part of the sphere (centre, radius) inside the closed cube
    // boxCentre ± boxHalfSize: a rounded corner of a bevelled box. The
    // normal points out of the sphere.
    static bool SphereIntersectionSection(double& t, double tMin, float3& normal, float3 boxCentre,
                                          float boxHalfSize, Ray const& ray, float3 centre, float radius) noexcept;

    // The closed cylinder around the z axis through the origin, z from
    // -height/2 to height/2. A ray parallel to the axis hits only the caps,
    // and only within the radius. Normals face out: (0, 0, 1) on the top
    // cap, (0, 0, -1) on the bottom one; uv is always (0, 0).
    static bool CylinderIntersection(double& t, float2& uv, float3& normal, double tMin, Ray const& ray,
                                     float radius, float height) noexcept;

    // The curved side of a cylinder of the given length whose axis runs
    // through centre parallel to x, y or z, kept only where its outward
    // normal lies within the cone sectionDirection · normal ≥ sectionCosine
    // (the components across the axis count): a rounded edge of a bevelled
    // box. uv holds the axial fraction and the angle around the axis.
    static bool CylinderBodyX_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                  float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                  float radius, float length) noexcept;
    static bool CylinderBodyY_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                  float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                  float radius, float length) noexcept;
    static bool CylinderBodyZ_IntersectionSection(double& t, float3& normal, float2& uv, float3 sectionDirection,
                                                  float sectionCosine, double tMin, Ray const& ray, float3 centre,
                                                  float radius, float length) noexcept;

    // A grid of one vertex per texel over the unit square centred on the
    // origin (rows toward -y, heights along z), two triangles per cell.
    // False, with all five arrays empty, for a map of fewer than two texels
    // across or down or when the arrays cannot be had.
    static bool HeightmapToMesh(Vector<float3, true>& positions, Vector<float3, true>& normals,
                                Vector<float4, true>& tangents, Vector<float2, true>& uvs,
                                Vector<uint3, true>& triangles, HeightMap const& map, bool bilinear);

    // Welds exactly equal points: uniquePoints gets each distinct point once
    // (sorted by x, then y, then z) and remap[i] the number of points[i]
    // among them. Points with a NaN or infinite coordinate come after all
    // others, each a point of its own. False when memory runs out.
    static bool SearchRepeatedPoints(Vector<std::uint32_t, true>& remap, Vector<float3, true>& uniquePoints,
                                     Vector<float3, true> const& points);
};

} // namespace tq::quelt
