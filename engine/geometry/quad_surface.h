#pragma once

// A flat rectangle in its local xy plane, centred on the origin, edges along
// local x and y, facing +z: "plane" geometry and rectangular area lights.
// Rays meet it through a one-quad Embree mesh of its own. Lights sample it
// by the solid angle it subtends when it is near or large against the
// distance to the shading point, uniformly by area otherwise, and within the
// footprint of a light's cone when that footprint is small.

#include "engine/base/intersector.h"

namespace tq::quelt {

struct QuadEmitter;

struct Plane {
    float width = 0.f;
    float height = 0.f;

    // The local point of the parameters s in [0, 1]²: ((s.x − ½)·width,
    // (s.y − ½)·height, 0) in double precision; uv receives s.
    void computeSample(double3& local, float2& uv, double2 const& s) const noexcept;
};

class QuadSurface : public Surface, public Plane {
public:
    QuadSurface();

    std::uint64_t onGetNumElements() const override;
    // The world normal of the plane, not turned toward the ray.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    // The normal turned toward the ray; false whatever the side.
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // True when the ray meets the lit side.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    // (u, 1 − v) into every channel.
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // The world area of the placed rectangle, one element.
    void onPrecomputeAreas(Instance& instance) override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const override;
    // Inside a cone footprint small against the rectangle the point is drawn
    // uniformly on the footprint's ellipse; otherwise as onGenerateAreaSample.
    bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const* aperture,
                                float x, float2 u, double distance, bool a, bool b) const override;
    double onComputePdfAreaSampleDL(Instance const& instance, double3 const& from, float2 uv, std::uint32_t element,
                                    EmitterApertureDL const* aperture, double3 const& to, float3 normal, bool a,
                                    bool b) const override;
    // Fills the instance's solid-angle record.
    void onPrepareOptimizedEmitter(Instance& instance) override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float x, float2 u) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    // The rectangle lights only the side its normal faces.
    bool onIsVisibleByNormals(float3 point, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                        bool front) const override;
    bool onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool reflect,
                                 bool both) const override;
    // The footprint on the rectangle's plane of the cone of half-angle
    // acos(cosAperture) from the point; false when it misses the rectangle.
    bool onIsVisibleByConeAperture(EmitterDataDL& data, float3 point, float cosAperture,
                                   Instance const& instance) const override;
    // A one-quad mesh whose hit parameters are the rectangle's (u, v).
    void onSetupEmbree(RTCDevice device) override;

    // The local point of hit or sample parameters.
    float3 pointOfUv(float2 uv) const noexcept;
    // Whether a cone footprint is small enough against the rectangle to
    // sample within it.
    bool footprintIsSmall(EmitterApertureDL const* aperture) const noexcept;

private:
    // Whether a corner of the placed rectangle lies strictly on the given
    // side (+1 in front, −1 behind) of the plane through point with that
    // normal.
    bool cornerBeyond(Instance const& instance, float3 point, float3 normal, float side) const noexcept;
};

} // namespace tq::quelt
