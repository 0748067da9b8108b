#pragma once

// The one place the engine includes the ray tracing kernel from, so that a
// change of its major version touches this header only.
//
// The engine is written against the kernel's version-4 query interface
// (argument records, ray-query contexts, query flags, forwarding from user
// geometry); the installed kernel is version 3. The thin layer below offers
// those calls on top of version 3. It holds as long as the engine keeps to
// what both versions do alike:
// - ray masks are always set by the caller (version 3 may be built to ignore
//   them, version 4 never does);
// - user-geometry callbacks write valid[] for every ray they answer;
// - filter functions are set on geometries only: the argument filter of
//   version 4 has no counterpart here and is never called;
// - single rays only: no stream queries;
// - one level of instancing (the top-level scene instances the scenes of the
//   intersectors, and nothing instances deeper);
// - hits carry no instance primitive ID.

#include <embree3/rtcore.h>

#if RTC_VERSION_MAJOR < 4

// The device properties version 4 added: asking version 3 for one fails with
// an invalid-argument error, which the device record keeps as its text.
inline constexpr RTCDeviceProperty RTC_DEVICE_PROPERTY_BACKFACE_CULLING_SPHERES_ENABLED =
    static_cast<RTCDeviceProperty>(62);

// Version 4 splits the version-3 context into a ray-query context (the
// instance stack) and an argument record; the context keeps the query flags
// here, copied from the arguments on every query.
using RTCRayQueryContext = RTCIntersectContext;

inline void rtcInitRayQueryContext(RTCRayQueryContext* context) noexcept
{
    rtcInitIntersectContext(context);
}

// The values are those of the version-3 context flags, so mapping is a copy.
enum RTCRayQueryFlags : unsigned int {
    RTC_RAY_QUERY_FLAG_NONE = 0,
    RTC_RAY_QUERY_FLAG_INCOHERENT = 0,
    RTC_RAY_QUERY_FLAG_COHERENT = 1u << 0,
    RTC_RAY_QUERY_FLAG_INVOKE_ARGUMENT_FILTER = 1u << 1,
};

enum RTCFeatureFlags : unsigned int {
    RTC_FEATURE_FLAG_NONE = 0,
    RTC_FEATURE_FLAG_ALL = 0xffffffffu,
};

struct RTCIntersectArguments {
    RTCRayQueryFlags flags;
    RTCFeatureFlags feature_mask;
    RTCRayQueryContext* context;
    RTCFilterFunctionN filter;
    RTCIntersectFunctionN intersect;
};

struct RTCOccludedArguments {
    RTCRayQueryFlags flags;
    RTCFeatureFlags feature_mask;
    RTCRayQueryContext* context;
    RTCFilterFunctionN filter;
    RTCOccludedFunctionN occluded;
};

inline void rtcInitIntersectArguments(RTCIntersectArguments* args) noexcept
{
    args->flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
    args->feature_mask = RTC_FEATURE_FLAG_ALL;
    args->context = nullptr;
    args->filter = nullptr;
    args->intersect = nullptr;
}

inline void rtcInitOccludedArguments(RTCOccludedArguments* args) noexcept
{
    args->flags = RTC_RAY_QUERY_FLAG_INCOHERENT;
    args->feature_mask = RTC_FEATURE_FLAG_ALL;
    args->context = nullptr;
    args->filter = nullptr;
    args->occluded = nullptr;
}

namespace tq::quelt::embree_impl {

// The version-3 context for one query: the caller's, with the query flags of
// the arguments, or a fresh one. The version-3 context filter stays unset.
inline RTCIntersectContext* queryContext(RTCIntersectContext& local, RTCRayQueryContext* given,
                                         RTCRayQueryFlags flags) noexcept
{
    RTCIntersectContext* context = given;
    if (context == nullptr) {
        rtcInitIntersectContext(&local);
        context = &local;
    }
    context->flags = static_cast<RTCIntersectContextFlags>(flags & RTC_RAY_QUERY_FLAG_COHERENT);
    context->filter = nullptr;
    return context;
}

} // namespace tq::quelt::embree_impl

inline void rtcIntersect1(RTCScene scene, RTCRayHit* rayhit, RTCIntersectArguments* args = nullptr) noexcept
{
    RTCIntersectContext local;
    RTCIntersectContext* context = tq::quelt::embree_impl::queryContext(
        local, args != nullptr ? args->context : nullptr,
        args != nullptr ? args->flags : RTC_RAY_QUERY_FLAG_INCOHERENT);
    rtcIntersect1(scene, context, rayhit);
}

inline void rtcOccluded1(RTCScene scene, RTCRay* ray, RTCOccludedArguments* args = nullptr) noexcept
{
    RTCIntersectContext local;
    RTCIntersectContext* context = tq::quelt::embree_impl::queryContext(
        local, args != nullptr ? args->context : nullptr,
        args != nullptr ? args->flags : RTC_RAY_QUERY_FLAG_INCOHERENT);
    rtcOccluded1(scene, context, ray);
}

// Continues the single ray of a user-geometry intersect callback in `scene`,
// with the ray given in that scene's space, as an instance does. Version 3
// cannot hand the ray back to the traversal, so the scene is traversed here
// directly and a closer hit is written into the callback's ray-hit record
// under the instance ID `instID`; valid[0] then marks the ray as answered.
inline void rtcForwardIntersect1(RTCIntersectFunctionNArguments const* args, RTCScene scene, RTCRay* ray,
                                 unsigned int instID) noexcept
{
    unsigned int const n = args->N;
    RTCRayN* outRay = RTCRayHitN_RayN(args->rayhit, n);
    RTCHitN* outHit = RTCRayHitN_HitN(args->rayhit, n);

    RTCRayHit local;
    local.ray = *ray;
    local.ray.tfar = RTCRayN_tfar(outRay, n, 0);
    local.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    local.hit.primID = RTC_INVALID_GEOMETRY_ID;
    local.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    if (args->context != nullptr)
        context.flags = args->context->flags;
    rtcIntersect1(scene, &context, &local);
    if (local.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return;

    RTCRayN_tfar(outRay, n, 0) = local.ray.tfar;
    RTCHitN_Ng_x(outHit, n, 0) = local.hit.Ng_x;
    RTCHitN_Ng_y(outHit, n, 0) = local.hit.Ng_y;
    RTCHitN_Ng_z(outHit, n, 0) = local.hit.Ng_z;
    RTCHitN_u(outHit, n, 0) = local.hit.u;
    RTCHitN_v(outHit, n, 0) = local.hit.v;
    RTCHitN_primID(outHit, n, 0) = local.hit.primID;
    RTCHitN_geomID(outHit, n, 0) = local.hit.geomID;
    RTCHitN_instID(outHit, n, 0, 0) = instID;
    args->valid[0] = -1;
}

// The filter of the geometry a user-geometry callback answers for, as
// version 4 names it: the intersection filter from an intersect callback,
// the occlusion filter from an occluded callback.
inline void rtcInvokeIntersectFilterFromGeometry(RTCIntersectFunctionNArguments const* args,
                                                 RTCFilterFunctionNArguments const* filterArgs) noexcept
{
    rtcFilterIntersection(args, filterArgs);
}

inline void rtcInvokeOccludedFilterFromGeometry(RTCOccludedFunctionNArguments const* args,
                                                RTCFilterFunctionNArguments const* filterArgs) noexcept
{
    rtcFilterOcclusion(args, filterArgs);
}

// Reading a geometry of a committed scene by its ID.
inline void* rtcGetGeometryUserDataFromScene(RTCScene scene, unsigned int geomID) noexcept
{
    return rtcGetGeometryUserData(rtcGetGeometry(scene, geomID));
}

inline void rtcGetGeometryTransformFromScene(RTCScene scene, unsigned int geomID, float time, RTCFormat format,
                                             void* xfm) noexcept
{
    rtcGetGeometryTransform(rtcGetGeometry(scene, geomID), time, format, xfm);
}

#endif
