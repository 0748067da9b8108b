#pragma once

// What the disk and the regular polygon share. Both lie in the local z = 0
// plane inside the circle of radius R, map that circle's bounding square
// onto [0, 1]² alike (u along local x, v growing toward local −y), and light
// only the side of local +z; so their hit records, texture coordinates,
// impact positions and side tests are one set of rules.

#include "engine/base/intersector.h"

namespace tq::quelt {

class Instance;
struct HitPoint;
struct TangentFrame;

namespace impl {

// The local point of a uv of the circle of radius r, and back.
float3 roundPointOfUv(float radius, float2 uv) noexcept;
float2 roundUvOfPoint(float radius, float3 local) noexcept;

// The local z of a world point, in single precision: its height above the
// lit side.
float roundLocalZ(Instance const& instance, float3 point) noexcept;

// The hit of an Embree ray whose uv the intersection stored: the world
// normal turned to the ray, the point rebuilt from the uv, uv unchanged in
// every channel. True when the ray meets the lit side.
bool roundHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
              Instance const& instance, float radius);
bool roundSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance, bool wantUvs);

// The world normal of the plane (the third row of the world-to-local
// matrix), not turned toward any ray, into both outputs.
void roundNormals(float3& shadingNormal, float3& geometricNormal, Matrix4d const& worldToLocal) noexcept;

// The world point of an impact's uv, in double precision.
double3 roundImpactPosition(float radius, Impact const& impact, Instance const& instance) noexcept;

// Whether the circle can reach the half-space in front of (front) or behind
// the plane through `point` with `normal`: the bounding circle's farthest
// point along that normal lies strictly beyond the plane. False for points
// behind the light.
bool roundReachesSide(float radius, float3 point, float3 normal, Instance const& instance, bool front) noexcept;
bool roundReachesSideBPT(float radius, float3 point, float3 normal, Instance const& instance, bool front,
                         bool both) noexcept;

} // namespace impl
} // namespace tq::quelt
