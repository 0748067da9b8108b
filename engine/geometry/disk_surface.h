#pragma once

// A flat round disk in its local xy plane, centred on the origin and facing
// +z: the disk node, meshes rendered as a disk, disk-shaped lights and the
// sun. Lights sample it uniformly by area in constant time.

#include "engine/base/intersector.h"

namespace tq::quelt {

struct Disk {
    float radius = 0.f;
};

void DiskBoundsFunc(RTCBoundsFunctionArguments const* args);
// Tests in single precision; reports no normal, only the disk's uv.
void DiskIntersectFunc(RTCIntersectFunctionNArguments const* args);
void DiskOccludedFunc(RTCOccludedFunctionNArguments const* args);

class DiskSurface : public Surface, public Disk {
public:
    DiskSurface();

    // The ray, given in the disk's local frame, against the disk in double
    // precision: a hit strictly between tmin and the impact's distance
    // writes distance, local normal (0, 0, 1), uv and element 0.
    bool intersect(Impact& impact, Ray const& ray, double tmin) const;

    std::uint64_t onGetNumElements() const override;
    // The world normal of the plane (third row of the world-to-local matrix),
    // not turned toward the ray, into both outputs.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // The point is rebuilt from the hit's uv, so it lies on the disk exactly.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // With no positive uniform scale the disk has no area: areas freed,
    // totals 0, and the direct-light samplers refuse.
    void onPrecomputeAreas(Instance& instance) override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const override;
    void onPrepareOptimizedEmitter(Instance& instance) override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float x, float2 u) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    // The disk lights only the side its normal faces.
    bool onIsVisibleByNormals(float3 point, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                        bool front) const override;
    bool onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool front,
                                 bool both) const override;
    void onSetupEmbree(RTCDevice device) override;

    // The local point of a disk uv.
    float3 pointOfUv(float2 uv) const noexcept;
    // Uniform by area: the concentric map of the unit square onto the disk.
    float3 concentricPoint(float2 u) const noexcept;
    float2 uvOfPoint(float3 p) const noexcept;
};

} // namespace tq::quelt
