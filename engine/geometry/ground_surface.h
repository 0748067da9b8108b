#pragma once

// The scene's endless horizontal ground plane (up axis z). It is never put
// into Embree: a plane without bounds has no box to build over, so the space
// partition tests it analytically after each Embree query. It is hit from
// both sides; the top is the front.

#include "engine/base/intersector.h"
#include "engine/geometry/surfaces.h"

namespace tq::quelt {

class GroundSurface : public Surface {
public:
    GroundSurface();

    std::uint64_t onGetNumElements() const override;

    // Closest-hit test against the plane z = height: a hit strictly between
    // tmin and the impact's current distance overwrites its distance, its
    // surface coordinates (the hit's world x and y) and its element (0).
    bool intersect(Impact& impact, Ray const& ray, double tmin) const;

    // (0, 0, 1) whichever side the ray came from.
    void onComputeNormals(float3& geometricNormal, float3& shadingNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // The point is put back on the plane whatever the record's distance.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // The plane has no area to sample.
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;

    // The texture coordinates of plane coordinates (u, v): repeated, offset
    // and turned.
    float2 transformUv(float2 planeUv) const noexcept;

    float height = 0.f;
    float2 uvRepeat{1.f, 1.f};
    float2 uvOffset{0.f, 0.f};
    float uvRotationSin = 0.f;
    float uvRotationCos = 1.f;
};

} // namespace tq::quelt
