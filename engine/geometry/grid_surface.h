#pragma once

// A height map read from an image file, rendered as a terrain patch through
// Embree's native grid geometry: the map's samples are the vertices of one
// regular grid over the unit square centred on the origin, heights along z,
// without a triangle list. The instance places and sizes the patch.

#include "engine/base/intersector.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class GridSurface : public Surface {
public:
    // Embree takes a grid's width and height as 16-bit counts of at most
    // 32k samples.
    static constexpr std::uint32_t maxGridSide = 32767;

    ~GridSurface() override;

    // Rebuilds the grid from the node's image ("minHeight", "maxHeight",
    // "mode") when the node is new or changed. A path that names no file
    // keeps the grid as it was; an unreadable image or a map too large for
    // an Embree grid leaves it empty. Its validity.
    bool createOrUpdate(quelt_sdk::Node node);

    std::uint64_t onGetNumElements() const override;
    // Impacts carry their normal already: nothing to add.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    // A grid surface is never sampled as an area.
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    void onPrecomputeAreas(Instance& instance) override;
    // One grid geometry on the vertices themselves: Embree reads them in
    // place, so they must not move while the scene exists.
    void onSetupEmbree(RTCDevice device) override;

    // Row by row, row 0 at y = +0.5.
    Vector<float3, true> vertices;
    Vector<float3, true> normals;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace tq::quelt
