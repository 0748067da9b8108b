#pragma once

// The surface classes the scene registers, with the fields and starting
// values the registry and the first surface update rely on. Shape parameters
// start at zero so that the first update always finds a change. The mesh,
// the sphere, the point surface, the rectangle, the regular polygon and the
// analytic rounded box, cylinder and disk have headers of their own; the
// classes below whose intersection, sampling and building have not arrived
// yet derive from PendingSurface, which has no elements and is never hit.

#include "engine/base/intersector.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/bevel_box.h"
#include "engine/geometry/cylinder_surface.h"
#include "engine/geometry/disk_surface.h"
#include "engine/geometry/mesh.h"
#include "engine/geometry/pending_surface.h"
#include "engine/geometry/point_surface.h"
#include "engine/geometry/polygon_surface.h"
#include "engine/geometry/quad_surface.h"
#include "engine/geometry/sphere_surface.h"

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

class CurveSet : public PendingSurface {
public:
    Vector<float3, true> points;
    Vector<float, true> widths;
    Vector<std::uint32_t, true> curves;
    Vector<float2, true> uvs;
};

class Grass : public CurveSet {
public:
    // The blades of `grass` at the given roots (surface points, frames and
    // surface coordinates of the mesh).
    void createOrUpdate(quelt_sdk::Path path, quelt_sdk::Node grass, Vector<float3, true> const& positions,
                        Vector<TangentFrame, true> const& frames, Vector<float2, true> const& coordinates);
};

class Spheres : public PendingSurface {
public:
    // The sphere set of a "spheres" node; whether it is valid.
    bool createOrUpdate(quelt_sdk::Node node);
    Vector<float4, true> spheres;
};

class GridSurface : public PendingSurface {
public:
    Vector<float, true> heights;
    Vector<float3, true> normals;
};

struct Mandelbrot {
    float window[6] = {-2.05f, -1.3f, -0.001f, 1.0f, 1.3f, 0.25f};
    float region[4] = {-2.05f, -1.3f, 1.0f, 1.3f};
    float height = 0.25f;
    float step = 0.001f;
    std::int32_t maxIterations = 500;
    std::int32_t minIterations = 100;
    std::int32_t refinements = 8;
    float epsilon = 1e-8f;
    float tiny = 1e-20f;
    bool smooth = true;
};

struct Julia {
    float3 boxMin{-2.f, -2.f, -2.f};
    float3 boxMax{2.f, 2.f, 2.f};
    std::uint8_t reserved[16] = {};
    float scale = 1.0f;
    std::int32_t slice = 0;
    bool cut = false;
    float4 constant{-0.117f, 0.263f, 0.727f, -0.227f};
    std::int32_t iterations = 256;
    float epsilon = 0.01f;
    std::int32_t maxSteps = 4096;
    std::int32_t escape = 32;
};

class FractalSurface : public PendingSurface {
public:
    Mandelbrot mandelbrot;
    Julia julia;
    // The Julia set with its own box; the node's inputs are not read.
    bool createOrUpdate(quelt_sdk::Node node);

    // Unset until the surface is updated.
    Bbox box;
    std::uint32_t kind = 0;
};

// Never hit: the path tracer applies clip planes through the scene's
// clip-plane records.
class ClipPlane : public PendingSurface {
public:
    // Refreshes the plane from its node; whether it is valid.
    bool createOrUpdate(quelt_sdk::Node node);
    std::uint64_t onGetNumElements() const override;

    // The node's "opaque", as last read.
    bool opaque = false;
};

} // namespace tq::quelt
