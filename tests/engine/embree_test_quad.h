#pragma once

// One quad as the only geometry of an Embree scene of its own: the smallest
// real ray-tracing geometry a test can place.

#include "engine/accel/embree.h"

namespace tq_test {

// A committed quad geometry with these corners (x, y, z of each, in winding
// order), not yet attached: the caller attaches it and releases it.
inline RTCGeometry newQuad(RTCDevice device, float const (&corners)[12])
{
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 4));
    for (int i = 0; i < 12; ++i)
        v[i] = corners[i];
    auto* q = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned), 1));
    for (unsigned i = 0; i < 4; ++i)
        q[i] = i;
    rtcCommitGeometry(g);
    return g;
}

// A committed scene holding the quad with these corners; `geometryId`, when
// given, receives the quad's ID in it.
inline RTCScene oneQuadScene(RTCDevice device, float const (&corners)[12], unsigned* geometryId = nullptr)
{
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = newQuad(device, corners);
    unsigned const id = rtcAttachGeometry(scene, g);
    if (geometryId != nullptr)
        *geometryId = id;
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

} // namespace tq_test
