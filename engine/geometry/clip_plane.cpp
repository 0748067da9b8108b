// The clip plane's surface: its setting read from the node, and the slots of
// a surface that is never hit. The path tracer and the space partition clip
// against the scene's clip-plane records instead of intersecting the plane.

#include "engine/geometry/surfaces.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

bool ClipPlane::createOrUpdate(quelt_sdk::Node n)
{
    if (n == node && !n.dirty(true))
        return valid;
    node = n;
    opaque = n.findInput("opaque").asBool(true, nullptr);
    valid = true;
    return true;
}

// One element, so that the plane's instance is kept like any other.
std::uint64_t ClipPlane::onGetNumElements() const
{
    return 1;
}

void ClipPlane::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool ClipPlane::onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const
{
    return false;
}

bool ClipPlane::onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
                      Material const&) const
{
    return false;
}

} // namespace tq::quelt
