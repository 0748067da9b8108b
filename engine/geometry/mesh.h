#pragma once

// The engine side of a polygon mesh node. Vertex data are either views of the
// node's buffers (borrowed engine vectors, never written or freed here) or
// arrays of the mesh's own once subdivision, displacement, smoothing or the
// grid builder produce new data. Two snapshots of the node's settings, this
// update's and the previous one's, tell which expensive steps must run again.
//
// Every hit, light sample, area sample and scatter on a mesh goes through the
// one element parametrisation below, so that they agree on position, UVs and
// normals:
// - a triangle (i0, i1, i2) at (u, v) weighs its corners (1 - u - v, u, v);
// - a polygon (a, b, c, d) is split like the ray tracer's quad: with
//   w = 1 - u - v >= 0 the corners (a, b, d) weigh (w, u, v), otherwise the
//   corners (c, d, b) weigh (u + v - 1, 1 - u, 1 - v). c equal to d marks a
//   triangle (a, b, c), whose first half is the whole triangle.

#include "engine/geometry/pending_surface.h"
#include "engine/geometry/tangent_frame.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cstdint>
#include <memory>

namespace tq::quelt {

// The settings of a mesh node read in one update, with the dirty flags that
// comparing them with the previous update's yields. A plain value: copies
// share handles and strings by counted reference.
struct MeshState {
    quelt_sdk::Input subdivision;
    quelt_sdk::Input displacement;
    std::uint64_t geometryHash = 0;
    std::uint64_t subdivisionHash = 0;
    std::uint64_t displacementHash = 0;
    bool subdivide = false;
    bool displace = false;
    std::uint64_t subdivLevel = 0;
    // Megabytes subdivision may use.
    std::uint64_t maxMemory = 256;
    // 0 whenever the arrays are views of the node's buffers.
    std::uint64_t appliedSubdivLevel = 0;
    std::uint32_t flatNormals = 0;
    bool smoothTerminator = true;
    bool flipU = false;
    bool flipV = false;
    bool flipNormals = false;
    String renderAs = String("mesh");
    String rounding = String("relative");
    double radius = 0.0;
    math::Mat4d boxFrame = math::Mat4d::identity;
    double3 boxSize{0.0, 0.0, 0.0};
    bool recomputeNormals = false;
    // Radians.
    float smoothAngle = 0.f;
    std::uint64_t uvChannels = 0;
    BufRef polygonsBuffer;
    BufRef pointsBuffer;
    BufRef normalsBuffer;
    BufRef uvsBuffer;
    BufRef tangentsBuffer;
    bool buffersChanged = false;
    bool geometryChanged = false;
    bool renderAsChanged = false;
    bool subdivisionChanged = false;
    bool displacementChanged = false;

    // Sets the five dirty flags by comparison with `previous`. The flags
    // nest: a geometry change reaches subdivision and displacement, a
    // subdivision change reaches displacement. Buffers are compared by
    // address only: a node hands out a new buffer whenever its data change.
    void updateDirtyState(MeshState const& previous);

    // "box" or "infinityCove", in any letter case.
    bool renderAsBox() const;
    // False for the names a proxy shape stands in for; true otherwise, also
    // for names no proxy knows.
    bool renderAsMesh() const;
};

// The subdivision level for a subdivision input ("level", "iprLevel") and the
// scene settings ("subdivLevel", "iprSubdivLevel", "maxSubdivLevel"): the
// input's own level when it is not negative, else the settings' one, capped
// by "maxSubdivLevel"; never negative.
std::int64_t GetSubdLevel(quelt_sdk::Input subdivision, bool ipr);

// Hits, area samples and the Embree set-up of a mesh arrive with the mesh's
// intersection work; until then it answers as a PendingSurface: no elements,
// never hit.
class Mesh : public PendingSurface {
public:
    Mesh();
    ~Mesh() override;

    // Builds or refreshes the mesh from the path's leaf ("mesh" or
    // "gridSurface"); valid again only when the build succeeds.
    void createOrUpdate(quelt_sdk::Path path, bool interactive);
    // Roots of grass blades over the mesh, in its own space.
    void scatterElements(Vector<float3, true>& positions, Vector<TangentFrame, true>& frames,
                         Vector<float2, true>& coordinates, quelt_sdk::Input density,
                         quelt_sdk::Input maxBlades) const;
    // Points for the scatter pass, in the mesh's own space, 16 UV sets per
    // point; the same points on every call for the same mesh and inputs.
    void scatterInstances(Vector<float3, true>& points, Vector<TangentFrame, true>& frames,
                          Vector<float2, true>& uvs, quelt_sdk::Input density, quelt_sdk::Input maxInstances) const;

    quelt_sdk::Input steps;
    // a, b, c, d per element; c equal to d marks a triangle.
    Vector<uint4, true> polygons;
    // Filled only for grid meshes; when not empty it replaces `polygons` as
    // the element list.
    Vector<uint3, true> triangles;
    Vector<float3, true> points;
    Vector<float3, true> normals;
    // Channel c of vertex v at v * state.uvChannels + c; tangents alike.
    Vector<float2, true> uvs;
    Vector<float4, true> tangents;
    // The built-in shape that replaces the mesh when "renderAs" names one.
    std::unique_ptr<Intersector> proxy;
    bool ipr = false;
    MeshState state;
    MeshState previousState;

    // UVs of all 16 channels at (u, v) of a triangle or a polygon; channels
    // from state.uvChannels on are (0, 0). V is flipped unless flipV is set,
    // U only when flipU is set.
    void computeChannelsUVasTriangle(float2* out, uint3 triangle, float2 uv) const;
    void computeChannelsUVasQuad(float2* out, uint4 polygon, float2 uv) const;
    // The vertex normals blended at (u, v), not normalised; (0, 0, 1)
    // without normals.
    float3 computeInterpolatedUnnormalizedNormalAsTriangle(uint3 triangle, float2 uv) const;
    float3 computeInterpolatedUnnormalizedNormalAsQuad(uint4 polygon, float2 uv) const;
    // The cross product of the polygon's diagonals, not normalised.
    float3 computeQuadSharedGeometricUnnormalizedNormal(uint4 polygon) const;
    // The point of polygon `element` at (s, t) of the unit square, uniform
    // over the area of a triangle; returns the element parameters used.
    float2 computeSampleAsQuad(float3& point, float2 st, unsigned element) const;
    // The same with the unit normal of the triangle holding the point;
    // (0, 0, 1) for a degenerate one.
    float2 computeSampleAsQuad(float3& point, float3& normal, float2 st, unsigned element) const;
    // Every polygon's area into `areas` (a polygon as the two triangles on
    // its diagonal a-c); returns the sum, or 0 without polygons or memory.
    float computeQuadsAreas(Vector<float, true>& areas) const;
    // The oriented box of the points: the smallest box up to 128 points, the
    // covariance box above. frame holds the axes and the centre, extents the
    // half lengths.
    static void ComputeOrientedBbox(BufRefT<math::Pos3f> points, math::Mat4d& frame, math::Vec3d& extents);

private:
    void channelsUV(float2* out, std::uint32_t const* corners, float3 weights) const;
};

// x / |x|; below the smallest normal float squared length, the signed axis of
// x's largest component (ties prefer x, then y). Reciprocal square root
// estimate with one Newton step.
float3 safeNormalize(float3 x) noexcept;

} // namespace tq::quelt
