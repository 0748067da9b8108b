#pragma once

// A box with rounded edges and corners, centred on the local origin: six
// flat faces, eight corner sphere octants and twelve quarter-cylinder edges,
// all intersected exactly in double precision. Every face owns the whole
// unit square of the texture layout and the rounding fills its margins. The
// top can be left open, with or without the rounding around the opening.

#include "engine/base/intersector.h"

#include <cstdint>

namespace tq::quelt {

struct BevelBox {
    enum EnumTopFace : std::uint32_t { topFaceOn = 0, topFaceRoundingOnly = 1, topFaceOff = 2 };

    // Element indices of a hit: faces, then corners, then edges.
    static constexpr std::uint32_t firstCorner = 6;
    static constexpr std::uint32_t firstEdge = 14;
    static constexpr std::uint32_t elementCount = 26;
    static constexpr std::uint32_t noElement = 0xFFFFFFFFu;

    struct Corner {
        float3 centre;
        float radius;
    };
    // The flat part of a face: p0 + s (p1 - p0) + w (p2 - p0), s and w in
    // [0, 1].
    struct Face {
        float3 p0, p1, p2;
    };
    struct Edge {
        float3 centre;
        float radius;
        float length;
    };

    // The radius is relative to half the smallest size (clamped to [0, 1])
    // or absolute (clamped to [0, half the smallest size]).
    void set(float3 size, float radius, bool relative, EnumTopFace topFace);
    // Centred on the origin, half the size either side on each axis; the
    // rounding never leaves it.
    void computeBoundingBox(Bbox& box) const noexcept
    {
        float3 const h{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
        box = Bbox{{-h.x, -h.y, -h.z}, {h.x, h.y, h.z}};
    }

    // The element of the nearest hit strictly between tmin and t (t then
    // holds its distance), or noElement.
    std::uint32_t intersect(double& t, double tmin, float3& normal, float2& uv, Ray const& ray) const;
    // The local normal of an element: the face table for faces, the normal
    // the hit carried for corners and edges.
    float3 localNormal(std::uint32_t element, float3 hitNormal) const noexcept;
    // The world normal of an impact through the transpose of `matrix` (the
    // world-to-local transform), not turned toward any ray.
    void computeNormals(float3& geometric, float3& shading, Impact const& impact, Matrix4d const& matrix) const;
    // The texture coordinates of a hit's uv on its element.
    float2 textureUv(float2 uv, std::uint32_t element) const noexcept;
    // The local point of an element hit: on the edge cylinder for edges.
    double3 edgePoint(std::uint32_t edge, float3 normal, float2 uv) const noexcept;
    // The area of every element under a uniform scale; elements the top-face
    // mode removes have none.
    void computeAreas(double (&areas)[elementCount], double scale) const noexcept;
    // A uniform point on one element for u in [0, 1]²: local position and
    // outward normal.
    void samplePoint(double3& position, double3& normal, std::uint32_t element, float2 u) const noexcept;

    float3 size{0.f, 0.f, 0.f};
    // The radius as given to set, kept to tell whether a new one differs.
    float radius = 0.f;
    // The effective rounding radius.
    float r = 0.f;
    // Inner ratios (h - r) / h per axis, h the half size.
    float kx = 1.f, ky = 1.f, kz = 1.f;
    Corner corners[8] = {};
    float3 sections[8] = {};
    Face faces[6] = {};
    Edge edges[12] = {};
    float3 bisectors[12] = {};
    // The one face of a box flat on some axis, or noElement.
    std::uint32_t flatFace = noElement;
    bool relative = false;
    std::uint32_t topFace = topFaceOn;

private:
    float2 cornerUv(std::uint32_t corner, float3 n, double t, Ray const& ray) const noexcept;
};

void bevelBoxBoundsFunc(RTCBoundsFunctionArguments const* args);
void bevelBoxIntersectFunc(RTCIntersectFunctionNArguments const* args);
void bevelBoxOccludedFunc(RTCOccludedFunctionNArguments const* args);

class BevelBoxSurface : public Surface, public BevelBox {
public:
    BevelBoxSurface();

    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    // Edge hits are put back on their cylinder.
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    void onPrecomputeAreas(Instance& instance) override;
    // An element in proportion to its area, then a uniform point on it:
    // the density is one over the total area everywhere.
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float x, float2 u) const override;
    // One over the total area (0 without area), matching the sampler.
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;
    void onSetupEmbree(RTCDevice device) override;
};

} // namespace tq::quelt
