#pragma once

// Many thin curves rendered through Embree's own cubic Bezier curves: round
// tubes, or flat ribbons that always turn their face to the ray. A subclass
// fills the arrays (four control points per segment) and the bounds; the
// Embree geometry then reads the arrays in place.

#include "engine/base/intersector.h"

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class CurveSet : public Surface {
public:
    CurveSet() = default;
    ~CurveSet() override;

    // The box of every control point grown by its radius; the empty box
    // when there is none.
    void updateBoundingBox() noexcept;

    // One element per segment.
    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // Curves carry no parametrisation a tangent could follow.
    float4 onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const override;
    // One curve geometry on shared buffers: the arrays must stay in place
    // while the Embree scene exists. Without segments the geometry has no
    // primitives and nothing is hit.
    void onSetupEmbree(RTCDevice device) override;

    // Per segment: the index of its first of four control points.
    Vector<std::uint32_t, true> segments;
    // Local position and radius. float4 keeps every point, the last one
    // included, readable as 16 bytes, as the curve kernels load them.
    Vector<float4, true> controlPoints;
    // Optional, one per control point: the ribbons' orientation.
    Vector<float3, true> normals;
    // Optional, one per segment: the texture coordinate every hit on the
    // segment reports in place of the curve's own parameters.
    Vector<float2, true> curveUvs;
    bool flat = false;
};

} // namespace tq::quelt
