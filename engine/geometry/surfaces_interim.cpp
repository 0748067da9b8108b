// Stand-in bodies of the surface classes still pending: their constructors
// set the defaults the registry relies on, but none of them builds,
// intersects or samples geometry yet. Every such surface reports no elements
// and no hit, and the geometry pass has it say so once per render.

#include "engine/geometry/surfaces.h"

#include "core/system/tq_log_once.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>

namespace tq::quelt {

void PendingSurface::reportNotBuilt(quelt_sdk::Node const& geometry)
{
    // An area light's shape picks its surface: only some shapes are pending.
    String kind = geometry.type();
    if (geometry.hasInput(String("shape"), quelt_sdk::AttrType::Null))
        kind = kind + " (" + geometry.findInput(String("shape")).asString(false, nullptr) + ")";
    static LogOnce notice;
    notice.warning("Geometry '%s' renders nothing: %s surfaces are not built yet.", geometry.name().buf(),
                   kind.buf());
}

std::uint64_t PendingSurface::onGetNumElements() const
{
    return 0;
}

void PendingSurface::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool PendingSurface::onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const
{
    return false;
}

bool PendingSurface::onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
                           Material const&) const
{
    return false;
}

} // namespace tq::quelt

namespace tq::quelt {

// Stand-in: the sphere set is not read from the node yet, so the surface
// holds no sphere and is not valid.
bool Spheres::createOrUpdate(quelt_sdk::Node n)
{
    node = n;
    spheres.free();
    valid = false;
    return false;
}

} // namespace tq::quelt
