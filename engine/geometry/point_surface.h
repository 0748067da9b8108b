#pragma once

// The intersector of lights without extent (point, spot and photometric
// lights): no Embree geometry, so no ray ever hits it. It answers the
// direct-lighting and light-tracing queries for a light at the origin of its
// instance, and counts as having unit area: every density it reports is 1.

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/sampling/sample_emitter_dl.h"

namespace tq::quelt {

class PointSurface : public Surface {
public:
    PointSurface();

    std::uint64_t onGetNumElements() const override;
    // The impact's normal through the transpose of `matrix`, both outputs.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;
    // The light's position with a normal drawn uniformly over the sphere:
    // the direction a light path leaves in.
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    // Empties the instance's area list: the point has no area to sample by.
    void onPrecomputeAreas(Instance& instance) override;
    // The light's position, its normal toward the receiving point given in
    // the sample's position; false for a receiver at the light.
    bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const* aperture,
                                float u, float2 uv, double distance, bool a, bool b) const override;
    double onComputePdfAreaSampleDL(Instance const& instance, double3 const& from, float2 uv,
                                    std::uint32_t element, EmitterApertureDL const* aperture, double3 const& to,
                                    float3 normal, bool a, bool b) const override;
    // The light's position seen from the hit, density 1 per unit area (so
    // the geometry factor gives 1/d²); false for a hit at the light.
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    bool onIsAreaZero() const override;
    // Longitude and latitude of a unit direction in all sixteen channels.
    void onComputeUVs(float2* uvs, float3 direction, float2 uv, std::uint32_t element) const override;
    bool onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool reflect,
                                 bool both) const override;
    bool onIsVisibleByNormals(float3 direction, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                        bool front) const override;

    // The light's position: its instance's translation.
    static float3 lightPositionF(Instance const& instance) noexcept
    {
        Matrix4f const& m = instance.matrixF;
        return float3{m.m[0][3], m.m[1][3], m.m[2][3]};
    }
    // Whether the light lies strictly on the given side of the plane through
    // `point` with normal `normal`. The direct-light stage calls this and
    // sampleLight directly when a scene's one light is a plain point light.
    static bool lightOnSide(float3 point, float3 normal, Instance const& instance, bool front) noexcept
    {
        float3 const light = lightPositionF(instance);
        float const d = normal.x * (light.x - point.x) + normal.y * (light.y - point.y) +
                        normal.z * (light.z - point.z);
        return front ? d > 0.f : d < 0.f;
    }
    // onSampleEmitterDL for a sample whose instance is set.
    static bool sampleLight(SampleEmitterDL& sample, HitPoint const& hitPoint) noexcept
    {
        return sample.setPointLight(hitPoint, lightPositionF(*sample.instance));
    }
};

} // namespace tq::quelt
