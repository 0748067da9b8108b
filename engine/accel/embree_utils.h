#pragma once

// The engine's small Embree utilities: the text of an error code, a record
// of what a device supports, and the batch query of the path tracer.

#include "engine/accel/embree.h"

#include "core/text/tq_string.h"

namespace tq::quelt {

// The message of an Embree error code; empty for no error.
String rtcErrorToString(RTCError error);

// A geometry placed in the top-level scene itself (a mesh with one instance
// whose crossings do not matter) is hit under the instance's index as its
// geometry ID and with no instance ID. The hit is rewritten to read as one
// through an instance of the mesh's own scene, whose only geometry has ID 0,
// so that every caller finds the instance where it always does. A mesh placed
// with a transform hands Embree its points in world space and its geometry's
// user data is the 3×3 map (row-major) that takes the world geometric normal
// back to the object-space one an instance reports: Embree's normal of the
// transformed corners is det(A)·A⁻ᵀ·n for the linear part A, so the map is
// Aᵀ/det(A). Without a transform the user data is null and the normal stays.
// The renaming of a direct hit once its geometry's user data `m` is known
// (null: no transform); the caller has checked that the hit is direct.
inline void nameDirectHitWithMap(RTCHit& hit, float const* m) noexcept
{
    if (m != nullptr) {
        float const x = hit.Ng_x, y = hit.Ng_y, z = hit.Ng_z;
        hit.Ng_x = m[0] * x + m[1] * y + m[2] * z;
        hit.Ng_y = m[3] * x + m[4] * y + m[5] * z;
        hit.Ng_z = m[6] * x + m[7] * y + m[8] * z;
    }
    hit.instID[0] = hit.geomID;
    hit.geomID = 0;
}

// Whether a hit in the top-level scene is one of a geometry placed there
// directly (and so still to be named).
inline bool isDirectHit(RTCHit const& hit) noexcept
{
    return hit.instID[0] == RTC_INVALID_GEOMETRY_ID && hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

inline void nameInstanceOfDirectHit(RTCScene scene, RTCHit& hit) noexcept
{
    if (!isDirectHit(hit))
        return;
    nameDirectHitWithMap(hit, static_cast<float const*>(rtcGetGeometryUserDataFromScene(scene, hit.geomID)));
}

// Closest hits of `count` rays, one by one and in order.
void QueltIntersectMp(RTCScene scene, RTCIntersectArguments& arguments, RTCRayHit** rays, unsigned int count);

// Whether anything lies on each of `count` rays, one by one and in order: an
// occluded ray comes back with a far distance of minus infinity, any other
// unchanged.
void QueltOccludedMp(RTCScene scene, RTCOccludedArguments& arguments, RTCRay** rays, unsigned int count);

// What a device supports, asked once after the device is made.
struct EmbreeDeviceInfo {
    struct Entry {
        bool supported = false;
        // Why the device answered no, when it reported an error for the ask.
        String error;
    };

    // With no device: invalid, with the error Embree reports without one.
    void init(RTCDevice device);

    bool valid = false;
    String error;
    Entry nativeRay4;
    Entry nativeRay8;
    Entry nativeRay16;
    Entry backfaceCulling;
    Entry backfaceCullingCurves;
    Entry backfaceCullingSpheres;
    Entry compactPolys;
    Entry filterFunction;
    Entry rayMask;
    Entry ignoreInvalidRays;
    Entry triangleGeometry;
    Entry quadGeometry;
    Entry subdivisionGeometry;
    Entry curveGeometry;
    Entry pointGeometry;
    Entry userGeometry;
    Entry joinCommit;
    Entry parallelCommit;
};

} // namespace tq::quelt
