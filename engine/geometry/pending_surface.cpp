// The surface kinds the scene registers but this engine has no geometry for
// (oriented points, vectors, ribbons, strand hair, metaballs, Steiner
// patches, density particles): they report no elements and are never hit,
// and the geometry pass says so once per render for each scene that has one.

#include "engine/geometry/pending_surface.h"

#include "core/system/tq_log_once.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

void PendingSurface::reportNotBuilt(quelt_sdk::Node const& geometry)
{
    // An area light's shape picks its surface: only some shapes have none.
    String kind = geometry.type();
    if (geometry.hasInput(String("shape"), quelt_sdk::AttrType::Null))
        kind = kind + " (" + geometry.findInput(String("shape")).asString(false, nullptr) + ")";
    static LogOnce notice;
    notice.warning("Geometry '%s' renders nothing: %s surfaces have no geometry in this engine.",
                   geometry.name().buf(), kind.buf());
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
