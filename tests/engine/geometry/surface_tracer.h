/*
 * Sets one surface up in Embree, wraps its scene in a single transformed instance, and answers
 * nearest-hit and any-hit queries in world space. place() has to come before any query, because
 * the top-level scene is null until then and both queries go straight to it. The two queries build
 * their rays with the same static helper, and hit() reads the result through the geometry ID that
 * helper presets.
 */
#pragma once

// One surface's own Embree scene placed once in a top-level scene by a
// transform, with the instance record its hit operations read: rays traced
// as the path tracer traces them, without an engine scene around.

#include "engine/base/instance.h"
#include "engine/base/intersector.h"

#include <gtest/gtest.h>

#include <limits>

namespace geometry_test {

// Borrows the surface passed to place(), which must outlive the tracer because the destructor
// still calls into it.
class SurfaceTracer {
public:
    SurfaceTracer() : device(rtcNewDevice(nullptr)) {}
    ~SurfaceTracer()
    {
        // Both scenes are released before the device they were created from.
        if (surface != nullptr)
            surface->releaseEmbree();
        if (top != nullptr)
            rtcReleaseScene(top);
        rtcReleaseDevice(device);
    }
    // A copy would release the same Embree handles a second time.
    SurfaceTracer(SurfaceTracer const&) = delete;
    SurfaceTracer& operator=(SurfaceTracer const&) = delete;

    // Sets the surface up in Embree and places it by `matrix` (local to world).
    void place(tq::quelt::Intersector& s, tq::quelt::Matrix4d const& matrix = tq::quelt::Matrix4d::identity())
    {
        // A failed ASSERT only returns from this function; the calling test carries on.
        ASSERT_NE(device, nullptr);
        surface = &s;
        s.onSetupEmbree(device);
        ASSERT_NE(s.embreeScene, nullptr);
        instance.updateMatrixes(matrix, true);
        if (top != nullptr)
            rtcReleaseScene(top);
        top = rtcNewScene(device);
        RTCGeometry inst = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, s.embreeScene);
        float xfm[12];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                xfm[r * 4 + c] = static_cast<float>(matrix.m[r][c]);
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        rtcCommitGeometry(inst);
        // The fixed ID 0 is what a hit reports in instID[0].
        rtcAttachGeometryByID(top, inst, 0);
        rtcReleaseGeometry(inst);
        rtcCommitScene(top);
    }

    static RTCRayHit ray(tq::quelt::float3 o, tq::quelt::float3 d, float tnear, float tfar)
    {
        RTCRayHit rh{};
        rh.ray.org_x = o.x;
        rh.ray.org_y = o.y;
        rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x;
        rh.ray.dir_y = d.y;
        rh.ray.dir_z = d.z;
        rh.ray.tnear = tnear;
        rh.ray.tfar = tfar;
        rh.ray.mask = 0xffffffffu;
        // Embree leaves this field untouched on a miss, so hit() relies on the preset.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        return rh;
    }

    RTCRayHit trace(tq::quelt::float3 o, tq::quelt::float3 d, float tnear = 0.f,
                    float tfar = std::numeric_limits<float>::infinity()) const
    {
        RTCRayHit rh = ray(o, d, tnear, tfar);
        rtcIntersect1(top, &rh);
        return rh;
    }

    bool occluded(tq::quelt::float3 o, tq::quelt::float3 d, float tnear = 0.f,
                  float tfar = std::numeric_limits<float>::infinity()) const
    {
        RTCRay r = ray(o, d, tnear, tfar).ray;
        rtcOccluded1(top, &r);
        // Embree reports an occluded ray by setting tfar to negative infinity.
        return r.tfar < 0.f;
    }

    static bool hit(RTCRayHit const& rh) { return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID; }

    RTCDevice device = nullptr;
    RTCScene top = nullptr;
    tq::quelt::Intersector* surface = nullptr;
    tq::quelt::Instance instance;
};

} // namespace geometry_test
