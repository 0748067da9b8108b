/*
 * Puts Embree error codes into words, traces batches of rays one at a time, and records what a
 * device supports. The closest-hit batch also renames hits on geometry placed directly in the
 * top-level scene, so its callers see instance IDs throughout. The device record uses the error
 * texts to explain each refused property, which relies on Embree clearing a device's error when it
 * is read.
 */
#include "engine/accel/embree_utils.h"

#include <cstdio>

namespace tq::quelt {

String rtcErrorToString(RTCError error)
{
    switch (error) {
    case RTC_ERROR_NONE:
        return String();
    case RTC_ERROR_UNKNOWN:
        return String("An unknown error has occurred.");
    case RTC_ERROR_INVALID_ARGUMENT:
        return String("An invalid argument was specified.");
    case RTC_ERROR_INVALID_OPERATION:
        return String("The operation is not allowed for the specified object.");
    case RTC_ERROR_OUT_OF_MEMORY:
        return String("There is not enough memory left to complete the operation.");
    case RTC_ERROR_UNSUPPORTED_CPU:
        return String("The CPU is not supported as it does not support the lowest ISA Embree is compiled for.");
    case RTC_ERROR_CANCELLED:
        return String("The operation got canceled by a memory monitor callback or progress monitor callback function.");
    }
    // Reached only by values outside the cases above. The prefix takes 30 characters, a 32-bit int
    // at most 11 and the terminator 1, so 42 of the 64 bytes suffice.
    char text[64];
    std::snprintf(text, sizeof text, "Invalid Embree RTCError code: %d", static_cast<int>(error));
    return String(text);
}

void QueltIntersectMp(RTCScene scene, RTCIntersectArguments& arguments, RTCRayHit** rays, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        rtcIntersect1(scene, rays[i], &arguments);
        // Must follow the query, since it reads the IDs just written. A direct hit with geomID 7
        // and no instance ID becomes instID 7, geomID 0; a miss or a hit through an instance is
        // left alone. For a miss to be recognised, the ray must come in with geomID set to
        // RTC_INVALID_GEOMETRY_ID.
        nameInstanceOfDirectHit(scene, rays[i]->hit);
    }
}

void QueltOccludedMp(RTCScene scene, RTCOccludedArguments& arguments, RTCRay** rays, unsigned int count)
{
    // An occlusion query fills no hit record, so there is nothing to rename afterwards.
    for (unsigned int i = 0; i < count; ++i)
        rtcOccluded1(scene, rays[i], &arguments);
}

void EmbreeDeviceInfo::init(RTCDevice device)
{
    // Pairs each member with the property that fills it, so a new property needs a member and a
    // row here.
    static constexpr struct {
        Entry EmbreeDeviceInfo::*entry;
        RTCDeviceProperty property;
    } asks[] = {
        {&EmbreeDeviceInfo::nativeRay4, RTC_DEVICE_PROPERTY_NATIVE_RAY4_SUPPORTED},
        {&EmbreeDeviceInfo::nativeRay8, RTC_DEVICE_PROPERTY_NATIVE_RAY8_SUPPORTED},
        {&EmbreeDeviceInfo::nativeRay16, RTC_DEVICE_PROPERTY_NATIVE_RAY16_SUPPORTED},
        {&EmbreeDeviceInfo::backfaceCulling, RTC_DEVICE_PROPERTY_BACKFACE_CULLING_ENABLED},
        {&EmbreeDeviceInfo::backfaceCullingCurves, RTC_DEVICE_PROPERTY_BACKFACE_CULLING_CURVES_ENABLED},
        {&EmbreeDeviceInfo::backfaceCullingSpheres, RTC_DEVICE_PROPERTY_BACKFACE_CULLING_SPHERES_ENABLED},
        {&EmbreeDeviceInfo::compactPolys, RTC_DEVICE_PROPERTY_COMPACT_POLYS_ENABLED},
        {&EmbreeDeviceInfo::filterFunction, RTC_DEVICE_PROPERTY_FILTER_FUNCTION_SUPPORTED},
        {&EmbreeDeviceInfo::rayMask, RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED},
        {&EmbreeDeviceInfo::ignoreInvalidRays, RTC_DEVICE_PROPERTY_IGNORE_INVALID_RAYS_ENABLED},
        {&EmbreeDeviceInfo::triangleGeometry, RTC_DEVICE_PROPERTY_TRIANGLE_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::quadGeometry, RTC_DEVICE_PROPERTY_QUAD_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::subdivisionGeometry, RTC_DEVICE_PROPERTY_SUBDIVISION_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::curveGeometry, RTC_DEVICE_PROPERTY_CURVE_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::pointGeometry, RTC_DEVICE_PROPERTY_POINT_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::userGeometry, RTC_DEVICE_PROPERTY_USER_GEOMETRY_SUPPORTED},
        {&EmbreeDeviceInfo::joinCommit, RTC_DEVICE_PROPERTY_JOIN_COMMIT_SUPPORTED},
        {&EmbreeDeviceInfo::parallelCommit, RTC_DEVICE_PROPERTY_PARALLEL_COMMIT_SUPPORTED},
    };

    *this = EmbreeDeviceInfo();
    if (device == nullptr) {
        // Without a device Embree reports the calling thread's error, such as the one left by a
        // failed device creation, so this belongs on the thread that tried to create it.
        error = rtcErrorToString(rtcGetDeviceError(nullptr));
        return;
    }
    // Says only that there was a device to ask; an unsupported property does not reset it.
    valid = true;
    for (auto const& ask : asks) {
        Entry& entry = this->*ask.entry;
        entry.supported = rtcGetDeviceProperty(device, ask.property) != 0;
        // Reading the error also clears it, so the next refused property does not inherit this
        // one's text. A property that is simply off raises no error and gets an empty text.
        if (!entry.supported)
            entry.error = rtcErrorToString(rtcGetDeviceError(device));
    }
}

} // namespace tq::quelt
