#pragma once

// The two built-in fractals, as plain shapes in their local frame: the
// Mandelbrot relief, a height field over the x-y plane whose height grows
// with the distance estimate of the planar Mandelbrot set, and the Julia
// body, the slice w = 0 of a cubic quaternion Julia set. Neither knows of
// Embree; the ray tests take a unit direction, so every distance they read
// and report is a length in the local frame. All arithmetic is single
// precision: the estimates themselves are far coarser than a float.

#include "engine/base/engine_types.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

// The entry and exit distances of a ray (unit direction) through a box by
// the slab method. False when the slabs leave no interval or the box lies
// wholly behind the origin. A direction component of zero keeps its slab
// open when the origin lies within it and closes it otherwise, so rays
// parallel to an axis see what lies in their slab.
bool clipRayToBox(Bbox const& box, float3 origin, float3 direction, float& t0, float& t1) noexcept;

class Mandelbrot {
public:
    // The relief's height at (x, y): 0 on the set and close to it, the full
    // height from an estimated distance of 1 on, rising steeply in between.
    float heightAt(float x, float y) const noexcept;

    // Marches the ray in fixed steps across the box until a sample lies
    // under the relief, then refines the crossing by bisection. True with
    // the distance, the relief's upward normal and uv (0, 0); t is 0 on a
    // miss. A ray whose first sample already lies under the relief starts
    // inside it and has no hit. tnear is not used: the caller judges the
    // distance.
    bool intersection(float& t, float tnear, float3& normal, float2& uv, float3 origin, float3 direction) const;

    // Bisection between a point above the relief (height `upperHeight`
    // under it) and one below: the refined point, always on or above the
    // relief, and the relief's height under it.
    float bisectionIntersection(float3& point, float3 upper, float upperHeight, float3 lower, float unused) const;

    Bbox bounds{{-2.05f, -1.3f, -0.001f}, {1.0f, 1.3f, 0.25f}};
    // Height of the relief far from the set.
    float height = 0.25f;
    // Iterations of z <- z² + c per height.
    std::uint32_t maxIterations = 500;
    // March samples across the box.
    std::uint32_t steps = 100;
    std::uint32_t bisectionSteps = 8;
    // Bisection stops when the midpoint is this close to the relief...
    float heightTolerance = 1e-8f;
    // ...or when the squared half-interval falls below this.
    float intervalTolerance = 1e-20f;
    // Normal by central differences, else forward differences.
    bool centralDifferences = true;
};

class Julia {
public:
    // A distance estimate of the body at p, never above the maximum step;
    // with the cut on, the half-space on the cut normal's side is removed.
    float distanceEstimation(float3 p) const noexcept;

    // Sphere tracing from the box entry (or the cut plane) until the
    // estimate falls under the hit tolerance. True with the distance, the
    // local unit normal and uv (0, 0). tnear is not used.
    bool intersection(float& t, float tnear, float3& normal, float2& uv, float3 origin, float3 direction) const;

    Bbox bounds{{-2.f, -2.f, -2.f}, {2.f, 2.f, 2.f}};
    // The cutting plane: the body is kept where cutNormal · (p - cutPoint) ≤ 0.
    float3 cutPoint{0.f, 0.f, 0.f};
    float3 cutNormal{0.f, 1.f, 0.f};
    bool cutEnabled = false;
    // The Julia constant, real part first.
    float4 c{-0.117f, 0.263f, 0.727f, -0.227f};
    // Iterations of q <- q³ + c per estimate.
    std::uint32_t maxIterations = 256;
    // Upper limit of one estimate, hence of one tracing step.
    float maxStep = 0.01f;
    // Upper limit of tracing steps per ray.
    std::uint32_t marchSteps = 4096;
    // Escape threshold on the squared quaternion length.
    std::uint32_t bailout = 32;
};

// Both fractals, the box Embree is given and which of the two is hit.
class Fractal {
public:
    enum : std::uint32_t { mandelbrotType = 0, juliaType = 1 };

    // The selected fractal's test; any other type never hits.
    bool intersection(float& t, float tnear, float3& normal, float2& uv, float3 origin, float3 direction) const;

    Mandelbrot mandelbrot;
    Julia julia;
    // Named apart from the intersector's own bounds, which a surface with
    // this base also has.
    Bbox box;
    std::uint32_t type = juliaType;
};

} // namespace tq::quelt
