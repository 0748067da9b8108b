#pragma once

// The surface classes the scene registers, with the fields and starting
// values the registry and the first surface update rely on. Shape parameters
// start at zero so that the first update always finds a change. The mesh,
// the sphere, the point surface, the rectangle, the regular polygon, the
// grid, the fractal, the curve sets with their grass, the sphere sets and
// the analytic rounded box, cylinder and disk have headers of their own; the
// kinds below, which this engine has no geometry for, derive from
// PendingSurface, which has no elements and is never hit.

#include "engine/base/intersector.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/bevel_box.h"
#include "engine/geometry/cylinder_surface.h"
#include "engine/geometry/disk_surface.h"
#include "engine/geometry/fractal_surface.h"
#include "engine/geometry/grass.h"
#include "engine/geometry/grid_surface.h"
#include "engine/geometry/mesh.h"
#include "engine/geometry/pending_surface.h"
#include "engine/geometry/point_surface.h"
#include "engine/geometry/polygon_surface.h"
#include "engine/geometry/quad_surface.h"
#include "engine/geometry/sphere_surface.h"
#include "engine/geometry/spheres.h"

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cstdint>

namespace tq::quelt {

class PointOrientedSurface : public PendingSurface {};
class VectorSurface : public PendingSurface {};
class Ribbon : public PendingSurface {};
class Hair : public PendingSurface {};
class Metaballs : public PendingSurface {};
class SteinerPatch : public PendingSurface {};
class DensityParticles : public PendingSurface {};

// Never hit: the path tracer clips through the scene's clip-plane records,
// which render preparation fills from the clip planes' instances.
class ClipPlane : public Surface {
public:
    // Reads "opaque" when the node is new or changed; whether the plane is
    // valid, which it is from its first update on.
    bool createOrUpdate(quelt_sdk::Node node);
    std::uint64_t onGetNumElements() const override;
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUvs) const override;
    bool onHit(float3& localPoint, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;

    // Whether light may enter through the plane: the node's "opaque", as
    // last read.
    bool opaque = false;
};

} // namespace tq::quelt
