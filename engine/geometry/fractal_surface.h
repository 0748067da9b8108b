#pragma once

// The built-in fractal as an analytic surface on Embree user geometry: the
// Julia body that every "fractal" node renders, or the Mandelbrot relief
// that a type of 0 selects instead. The node's inputs choose nothing.

#include "engine/base/intersector.h"
#include "engine/geometry/fractal.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

void fractalBoundsFunc(RTCBoundsFunctionArguments const* args);
void fractalIntersectFunc(RTCIntersectFunctionNArguments const* args);
void fractalOccludedFunc(RTCOccludedFunctionNArguments const* args);

class FractalSurface : public Surface, public Fractal {
public:
    // Selects the Julia body and its box for a new or changed node; a clean
    // node it already holds keeps everything. Its validity.
    bool createOrUpdate(quelt_sdk::Node node);

    std::uint64_t onGetNumElements() const override;
    // Impacts carry their normal already: nothing to add.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // The tangent follows the fractal's normal turned a quarter about the
    // local z axis, so the frame turns with the surface instead of jumping
    // with the normal's largest component.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    // A fractal is never sampled as an area.
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    void onPrecomputeAreas(Instance& instance) override;
    void onSetupEmbree(RTCDevice device) override;
};

} // namespace tq::quelt
