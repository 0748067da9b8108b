#pragma once

// The base of the surface kinds the scene registers but has no geometry for
// (ribbons, metaballs and the like): no elements, never hit.

#include "engine/base/intersector.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

struct TangentFrame;

class PendingSurface : public Surface {
public:
    // Warns, once per render, that the node's geometry renders nothing.
    static void reportNotBuilt(quelt_sdk::Node const& geometry);

    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool flag) const override;
    bool onHit(float3& normal, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
};

} // namespace tq::quelt
