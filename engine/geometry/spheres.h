#pragma once

// A procedural patch of fur made only of spheres: each hair is a chain of
// seven spheres that tapers from base to tip, rises from a point of a
// rectangle in the object's xy plane, leans away from +z and bends over
// along a circular arc. All spheres of a node form one Embree user geometry
// whose primitives are the records themselves.

#include "engine/geometry/sphere_surface.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

// A node's hair parameters after clamping, in scene units (radii, not
// diameters).
struct HairShape {
    float sizeX, sizeY;
    std::uint32_t hairs;
    float lengthMean, deviation;
    float radiusBase, radiusTip;
    float inclination;
    float curveBegin, curveDuration, curveRotation;
};

class Spheres : public Surface {
public:
    // Spheres per hair, from the base (0) to the tip (6).
    static constexpr std::uint32_t kSpheresPerHair = 7;
    // More hairs than this are cut, with a warning naming the node: the set
    // would take gigabytes.
    static constexpr std::uint32_t kMaxHairs = 16777216;

    // Rebuilds the whole set and its box from the node's stored values.
    // False, with an error, an empty set and a zero box, when the records
    // cannot be had.
    bool createOrUpdate(quelt_sdk::Node node);
    // The node's stored values clamped; more than kMaxHairs hairs are cut
    // with a warning.
    static HairShape readShape(quelt_sdk::Node const& node);

    std::uint64_t onGetNumElements() const override;
    // Leaves the caller's normals as they are.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    // The sphere's hit on the record the ray met; the local point is the
    // world hit point carried back through the instance's inverse.
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    // One user primitive per record.
    void onSetupEmbree(RTCDevice device) override;

    // Records 7h to 7h + 6 belong to hair h.
    Vector<Sphere, true> spheres;
};

} // namespace tq::quelt
