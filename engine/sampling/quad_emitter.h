#pragma once

// The per-instance record of a rectangular light in world space, and the
// sampler that picks its points uniformly by the solid angle they subtend
// from a shading point (the area-preserving parametrisation of spherical
// rectangles). Near or large rectangles are sampled this way: the uniform
// area density there swings with the distance and the cosine across the
// light, the solid-angle density does not.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

struct Matrix4f;

struct QuadEmitter {
    // The world images of the local corners (−w/2, −h/2), (w/2, −h/2),
    // (−w/2, h/2), (w/2, h/2), in that order.
    float3 corners[4];
    float3 center;
    // Unit edge directions from corner 0 toward corners 1 and 2.
    float3 axisX;
    float3 axisY;
    // axisX × axisY, turned to the lit side (the instance's world normal):
    // a mirroring transform would otherwise flip it.
    float3 normal;
    // Edge lengths; 0 for an edge too short to give a direction.
    float lengthX;
    float lengthY;

    // Fills the record from the four local corners placed by the instance.
    void set(Matrix4f const& objectToWorld, Matrix4f const& worldToObject, float3 c0, float3 c1, float3 c2,
             float3 c3) noexcept;

    // The solid angle the rectangle subtends from `origin`; 0 for a
    // rectangle without extent or seen edge-on.
    float solidAngle(float3 origin) const noexcept;

    // A direction uniform in that solid angle: writes the vector from
    // `origin` to the chosen point of the rectangle into `offset` and
    // returns the density 1 / solid angle. Returns 0, with `offset`
    // untouched, when there is no such direction.
    float sampleDirectionalDL(float3& offset, float3 origin, float2 u) const noexcept;
};

} // namespace tq::quelt
