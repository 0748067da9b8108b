#pragma once

// A flat regular polygon in its local xy plane, centred on the origin and
// facing +z, or a disk when it has fewer than three sides: "polygon"
// geometry and polygon-shaped area lights. Vertex i lies at
// R·(cos(i·sectorAngle), sin(i·sectorAngle), 0), counter-clockwise seen from
// +z, and the polygon is the fan of triangles (centre, vertex i, vertex
// i + 1). Rays meet it through an Embree user geometry; lights sample it
// uniformly by area. Its texture coordinates are those of the disk of
// radius R that circumscribes it.

#include "engine/base/intersector.h"

#include <cstdint>

namespace tq::quelt {

class PolygonalSurface;

void PolygonalBoundsFunc(RTCBoundsFunctionArguments const* args);
// Tests in single precision; stores the local +z axis as the hit's normal
// and the circumscribed disk's uv.
void PolygonalIntersectFunc(RTCIntersectFunctionNArguments const* args);
void PolygonalOccludedFunc(RTCOccludedFunctionNArguments const* args);

class PolygonalSurface : public Surface {
public:
    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // One element; with no positive uniform scale the polygon has no area:
    // areas freed, totals 0, and the samplers refuse.
    void onPrecomputeAreas(Instance& instance) override;
    // x picks the fan triangle, u the point in it (or on the disk).
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const override;
    void onPrepareOptimizedEmitter(Instance& instance) override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float x, float2 u) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    // The polygon lights only the side its normal faces; the side tests use
    // the circumscribed circle.
    bool onIsVisibleByNormals(float3 point, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 point, float3 normal, Instance const& instance,
                                        bool front) const override;
    bool onIsVisibleByNormalsBPT(float3 point, float3 normal, Instance const& instance, bool front,
                                 bool both) const override;
    void onSetupEmbree(RTCDevice device) override;

    // The ray, given in the polygon's local frame, against the polygon in
    // single precision: whether it hits strictly between tnear and tfar,
    // with the distance and uv of the hit.
    bool intersect(RTCRay const& ray, float& t, float2& uv) const noexcept;
    // A local point uniform by area: x picks the fan triangle.
    float3 areaPoint(float x, float2 u) const noexcept;
    bool isDisk() const noexcept { return sides < 3; }

    // Circumradius R.
    float radius = 0.f;
    // 2π / sides for three sides or more, else 0.
    float sectorAngle = 0.f;
    // 0 to 2 make a disk of radius R.
    std::uint32_t sides = 0;
};

} // namespace tq::quelt
