#pragma once

// A closed cylinder (side and both caps) around the local z axis, centred on
// the origin: the cylinder node, meshes rendered as a cylinder and the
// debug cylinder that draws normals and frames.

#include "engine/base/intersector.h"

namespace tq::quelt {

struct Cylinder {
    // x and y within the radius, z within half the height either side; a
    // negative value still gives a proper box.
    void computeBoundingBox(Bbox& box) const noexcept
    {
        float const r = radius < 0.f ? -radius : radius;
        float const h = (height < 0.f ? -height : height) * 0.5f;
        box = Bbox{{-r, -r, -h}, {r, r, h}};
    }

    float radius = 0.f;
    float height = 0.f;
};

void cylinderBoundsFunc(RTCBoundsFunctionArguments const* args);
void cylinderIntersectFunc(RTCIntersectFunctionNArguments const* args);
void cylinderOccludedFunc(RTCOccludedFunctionNArguments const* args);

class CylinderSurface : public Surface, public Cylinder {
public:
    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    // The cylinder has no texture layout: every channel holds (0, 0).
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // Side and caps as one element.
    void onPrecomputeAreas(Instance& instance) override;
    // A cap or the side in proportion to area, then uniform on it.
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const override;
    bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const* aperture,
                                float x, float2 u, double distance, bool a, bool b) const override;
    void onSetupEmbree(RTCDevice device) override;
};

} // namespace tq::quelt
