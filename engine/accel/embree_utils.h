#pragma once

// The engine's small Embree utilities: the text of an error code, a record
// of what a device supports, and the batch query of the path tracer.

#include "engine/accel/embree.h"

#include "core/text/tq_string.h"

namespace tq::quelt {

// The message of an Embree error code; empty for no error.
String rtcErrorToString(RTCError error);

// Closest hits of `count` rays, one by one and in order.
void QueltIntersectMp(RTCScene scene, RTCIntersectArguments& arguments, RTCRayHit** rays, unsigned int count);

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
