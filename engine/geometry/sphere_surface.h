#pragma once

// One analytic sphere, traced by Embree as a user-geometry primitive whose ray
// test is solved in closed form. Instances place, scale and orient it; the
// engine scene keeps its centre at the object-space origin.

#include "engine/base/intersector.h"

namespace tq::quelt {

// The user data of an Embree user geometry of spheres: primitive i is record i.
struct Sphere {
    float3 centre{0.f, 0.f, 0.f};
    float radius = 0.f;
};

// Embree callbacks shared by every user geometry of `Sphere` records. The
// intersect and occluded callbacks run the same test and hand each
// candidate to the geometry's filter.
void sphereBoundsFunc(RTCBoundsFunctionArguments const* args);
void sphereIntersectFunc(RTCIntersectFunctionNArguments const* args);
void sphereOccludedFunc(RTCOccludedFunctionNArguments const* args);

namespace impl {

// The hit queries every user geometry of `Sphere` records shares: the world
// normal turned to face the ray (true for a hit from outside), and the full
// record of a hit on `sphere`, its point rebuilt from the unit normal.
bool sphereSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) noexcept;
bool sphereHit(Sphere const& sphere, float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs,
               RTCRayHit const& hit, Instance const& instance) noexcept;

} // namespace impl

class SphereSurface : public Surface, public Sphere {
public:
    std::uint64_t onGetNumElements() const override;
    // The impact's object-space normal through the transpose of `matrix`
    // (the instance's inverse transform), into both outputs; no side flip.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    // The world normal turned to face the ray; true for a hit from outside.
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // The hit point rebuilt from the unit normal, so it lies on the sphere
    // whatever the ray distance.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    // Uniform over the instanced sphere, density 1/area; false for an
    // instance without area.
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    // The world area of the instanced sphere (an ellipsoid under non-uniform
    // scale) as the instance's single element.
    void onPrecomputeAreas(Instance& instance) override;
    bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const* aperture,
                                float u, float2 uv, double distance, bool a, bool b) const override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    // An Embree scene of its own with the one user primitive.
    void onSetupEmbree(RTCDevice device) override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // Along increasing longitude; (1, 0, 0, 1) at the poles.
    float4 onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const override;
    // Whether some part of the sphere lies in front of (or behind) the plane
    // through a point.
    bool onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool first,
                                 bool second) const override;
    bool onIsVisibleByNormals(float3 direction, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                        bool front) const override;
};

} // namespace tq::quelt
