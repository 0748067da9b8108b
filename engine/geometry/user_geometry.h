#pragma once

// The frame the analytic surfaces share: their registration with Embree as
// one user primitive in a scene of their own, the callbacks that serve every
// ray (or packet lane) through the shape's test and the geometry's filter,
// and the pieces of a hit record every analytic surface builds alike.

#include "engine/base/intersector.h"
#include "engine/threads/checker_handover.h"

#include <cstdint>

namespace tq::quelt {

class Instance;
struct HitPoint;

namespace impl {

// A candidate the shape's test found: distance, local normal, the shape's
// uv and the element it belongs to.
struct UserCandidate {
    double t;
    float3 normal;
    float2 uv;
    std::uint32_t element;
};

// The shape's ray test for one ray given in its local frame: true with the
// candidate filled when it has a hit strictly between tnear and tfar.
using UserRayTest = bool (*)(void const* shape, RTCRay const& ray, UserCandidate& candidate);
// The same for user data that holds one record per primitive: the test is
// told which primitive the ray meets.
using UserRecordTest = bool (*)(void const* records, std::uint32_t primitive, RTCRay const& ray,
                                UserCandidate& candidate);

// Every active ray of the call (a single ray with a non-zero valid entry, a
// packet lane whose entry is -1) goes through the test; a candidate is kept
// only when the geometry's filter keeps it. valid[] is written for each ray
// served.
void userIntersect(RTCIntersectFunctionNArguments const* args, UserRayTest test);
void userOccluded(RTCOccludedFunctionNArguments const* args, UserRayTest test);
void userIntersect(RTCIntersectFunctionNArguments const* args, UserRecordTest test);
void userOccluded(RTCOccludedFunctionNArguments const* args, UserRecordTest test);

void setupUserGeometryWith(Intersector& surface, RTCDevice device, void* shape, RTCBoundsFunction bounds,
                           RTCIntersectFunctionN intersect, RTCOccludedFunctionN occluded, std::uint32_t primitives);

// Embree's commit calls the bounds on its own workers, after the shape was
// written and before the commit returns; the thread checker sees neither
// edge, so each call states them (a no-op without the checker).
template <RTCBoundsFunction Bounds>
void boundsInCommit(RTCBoundsFunctionArguments const* args)
{
    [[maybe_unused]] CheckerKeyedHandOver::Callback const edges{args->geometryUserPtr};
    Bounds(args);
}

// Replaces whatever Embree scene the surface held by a new one with
// `primitives` user primitives (one by default) whose user data is `shape`
// and whose boxes `Bounds` writes.
template <RTCBoundsFunction Bounds>
void setupUserGeometry(Intersector& surface, RTCDevice device, void* shape, RTCIntersectFunctionN intersect,
                       RTCOccludedFunctionN occluded, std::uint32_t primitives = 1)
{
    setupUserGeometryWith(surface, device, shape, boundsInCommit<Bounds>, intersect, occluded, primitives);
}

void writeBounds(RTCBoundsFunctionArguments const* args, Bbox const& box) noexcept;

// Replaces whatever Embree scene the surface held by a new, empty one built
// at high quality with robust traversal, for a surface that hands Embree
// its own primitives. False when the device gives no scene.
bool newRobustScene(Intersector& surface, RTCDevice device);

float3 transformPoint(float const (&m)[4][4], float3 p) noexcept;
// A local normal to world space through the transpose of the world-to-local
// matrix, normalised with one Newton step on the reciprocal square root.
float3 localNormalToWorld(float const (&inverse)[4][4], float3 n) noexcept;
float3 normalisedFast(float3 v) noexcept;
// The same through a double world-to-local matrix, normalised in double;
// (0, 0, 1) for a normal of no length.
float3 localNormalToWorld(Matrix4d const& inverse, float3 n) noexcept;
// Turns the normal to face the ray; true when it already did (front side).
bool faceRay(float3& normal, RTCRay const& ray) noexcept;
// Position and the two offset origins pushed along the normal by a margin
// that grows with the magnitude of the coordinates and the distance.
void fillHitPoint(HitPoint& hit, float3 position, float3 normal, float extent) noexcept;
void fillUvs(float2* uvs, float2 uv) noexcept;
// The world hit point of a traced ray: origin + tfar · direction.
float3 hitPosition(RTCRayHit const& hit) noexcept;
// The cheap hit of a surface with one parametrisation: the local normal
// carried to world space and turned to face the ray, and, when asked, the
// hit's uv in every slot. True when the ray met the front side.
bool simpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance, float3 localNormal,
               bool wantUvs) noexcept;

double3 transformPoint(Matrix4d const& m, double3 const& p) noexcept;
double3 transformVector(Matrix4d const& m, double3 const& v) noexcept;

// The instance's world x axis as a tangent, (1, 0, 0) when it has no length.
float4 instanceTangent(Instance const& instance) noexcept;

// Records per-element areas and their total (and its inverse, 0 when either
// is below 1e-24) in the instance's emitter data; with a scale of zero or
// below, the areas are freed and the totals set to 0.
void storeAreas(Instance& instance, double const* areas, unsigned count, float scale);

// The emitter position and normal of a flat surface lying in its local z = 0
// plane: the instance's origin and its local z axis in world space. Nothing
// without emitter data.
void preparePlanarEmitter(Instance& instance) noexcept;

} // namespace impl
} // namespace tq::quelt
