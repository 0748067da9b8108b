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

#include "engine/base/intersector.h"
#include "engine/base/tangent_frame.h"
#include "engine/util/fast_length.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/small_vector_math.h"
#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cfloat>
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

// The named attribute of a subdivision input: of the "subdivision" node it
// holds when it is the mesh's resolved override, else of the mesh's own
// "subdivision" object. Null when there is none (it then reads as 0 or as
// the empty text).
quelt_sdk::Input subdivisionAttribute(quelt_sdk::Input const& subdivision, char const* name);

// The subdivision level for a subdivision input ("level", "iprLevel") and the
// scene settings ("subdivLevel", "iprSubdivLevel", "maxSubdivLevel"): the
// input's own level when it is not negative, else the settings' one, capped
// by "maxSubdivLevel"; never negative.
std::int64_t GetSubdLevel(quelt_sdk::Input subdivision, bool ipr);

// A polygon mesh (or the triangle grid of a height map) as a surface. When
// the node asks to be rendered as a built-in shape, `proxy` holds that shape
// and every ray-tracing slot answers through it. Hits are read concurrently
// by every render thread; the build runs only while no render uses the mesh.
class Mesh : public Surface {
public:
    Mesh();
    ~Mesh() override;

    // Builds or refreshes the mesh from the path's leaf ("mesh" or
    // "gridSurface"), doing only the work the node's changes require. False
    // for a leaf of another type. The mesh is valid again when the build
    // succeeds; a memory shortage falls back to the node's own data.
    bool createOrUpdate(quelt_sdk::Path path, bool interactive);
    // Roots of grass blades over the mesh, in its own space: points spread
    // uniformly by area, a frame around the surface normal at each and 16
    // UV sets per point. "density" roots per square unit, scaled by the
    // square of the scene's mean scale, capped by "maxBlades" and at
    // 20 million. The same points on every call for the same mesh and
    // inputs. Returns state.uvChannels, or 0 with the outputs emptied.
    std::uint32_t scatterElements(Vector<float3, true>& positions, Vector<TangentFrame, true>& frames,
                                  Vector<float2, true>& coordinates, quelt_sdk::Input density,
                                  quelt_sdk::Input maxBlades) const;
    // The same for the scatter pass, capped silently by "maxInstances" and
    // at one million.
    std::uint32_t scatterInstances(Vector<float3, true>& points, Vector<TangentFrame, true>& frames,
                                   Vector<float2, true>& uvs, quelt_sdk::Input density,
                                   quelt_sdk::Input maxInstances) const;

    // ---- Emission -----------------------------------------------------------
    // Elements are the triangles when `triangles` is filled, else the
    // polygons. Areas and samples are in world space. A mesh of 1 to
    // maxEmitterTriangles triangles keeps world copies of them and samples a
    // near triangle by the solid angle it subtends, a far one by area; any
    // other mesh picks an element uniformly and a point uniformly by area on
    // it. With a proxy, all six slots answer through it.
    void onPrepareOptimizedEmitter(Instance& instance) override;
    void onPrecomputeAreas(Instance& instance) override;
    bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const override;
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override;
    bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const override;
    double onComputePdfAreaSample(Index element, Instance const& instance) const override;

    // ---- Ray tracing ------------------------------------------------------
    std::uint64_t onGetNumElements() const override;
    // The shading normal first, the geometric one second; neither faces the
    // ray. `matrix` is the instance's world-to-object transform.
    void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray, Impact const& impact,
                          Matrix4d const& matrix) const override;
    // The geometric normal facing the ray and, when asked, the UV sets.
    // Whether the ray arrived on the side the normals point to.
    bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                     bool wantUVs) const override;
    // The shading record of a hit; whether the ray arrived on the side the
    // normals (after "flipNormals") point to.
    bool onHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, float2* uvs, RTCRayHit const& hit,
               Instance const& instance, Material const& material) const override;
    bool onHitWithoutUVs(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, RTCRayHit const& hit,
                         Instance const& instance, Material const& material) const override;
    void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const override;
    float3 onNormalSmoothHit(RTCRayHit const& hit, Instance const& instance) const override;
    void onSetupEmbree(RTCDevice device) override;
    void onPrefetchHit(std::uint32_t element) const override;
    // Its triangles or quads need no instance; a proxy shape does.
    bool onCanJoinTopScene() const override;
    // Places the mesh's geometry in the top-level scene under `matrix`, the
    // transform of its one instance, from the next set-up on.
    void setDirectTransform(Matrix4d const& matrix) noexcept;
    void onFixIfNeeded() override;
    void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const override;
    // `matrix` is the instance's object-to-world transform.
    float4 onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const override;
    bool onIsVisibleByNormalsBPT(float3 a, float3 b, Instance const& instance, bool x, bool y) const override;
    bool onIsVisibleByNormals(float3 direction, Instance const& instance) const override;
    bool onIsVisibleByNormalsSingleSide(float3 a, float3 b, Instance const& instance, bool x) const override;
    bool onIsVisibleByConeAperture(EmitterDataDL& data, float3 direction, float cosAperture,
                                   Instance const& instance) const override;
    // Expands a per-polygon material list to the faces subdivision made.
    void onUpdateMaterialsPerElement(Vector<Material const*, true>& perElement,
                                     Material const* instanceMaterial) override;

    // ---- Building -----------------------------------------------------------
    // The local box of the points the polygons use; inverted without polygons.
    void updateBoundingBox();
    // Creates, refreshes or deletes the proxy for state.renderAs and takes
    // its local box.
    void applyType();
    // Fits state.boxFrame and state.boxSize of a proxy shape to the points;
    // without points they stay as the node gives them.
    void fitProxyFrame();
    // Every element as triangles: a view of `triangles` when it is filled,
    // else each polygon's (a, b, c) and, for a quad, (a, c, d). Empty when
    // memory ran out.
    Vector<uint3, true> triangleList() const;
    // The triangle grid of a "gridSurface" node's height map.
    bool createOrUpdateAsGrid();
    // One normal per vertex from the faces meeting within `angle` radians at
    // each welded position; vertices used by more than one smoothing group
    // are split. False when memory ran out: the arrays are then consistent
    // (every index below the point count) but may lack smooth normals.
    bool updateSmoothNormals(float angle);
    bool computePerFaceNormals(Vector<float3, true>& faceNormals) const;
    bool computePerFaceAngles(Vector<float4, true>& faceAngles) const;
    // The interior angle at corner 0 to 3 of a face, in radians.
    float computeVertexFaceAngle(unsigned face, unsigned corner) const;
    // Refines the polygons uniformly to state.subdivLevel (lowered to what
    // state.maxMemory allows) with OpenSubdiv: points with equal coordinates
    // are welded, positions refined as vertex data, every UV and tangent
    // channel as face-varying data, and the result is quads whose corners get
    // a vertex of their own where their UV or tangent values differ. With
    // smoothNormals (and smooth shading and normals to start from) the
    // normals are recomputed here and normalsDone tells whether that worked.
    // False leaves the arrays unchanged when nothing was refined (no level,
    // no polygons, over 16 UV channels, no budget, a failed weld) and makes
    // them views of the node's buffers when refinement ran out of memory.
    bool subdivide(bool smoothNormals, bool& normalsDone);
    // Moves every point by the "displacement" network's vector, evaluated
    // once per distinct position with the position's averaged normal and
    // written to every point there, so that coincident points stay
    // coincident. Recomputes smooth normals afterwards unless shading is
    // flat (normalsDone tells). False when displacement is off or memory ran
    // out; every failure before the points are replaced leaves them.
    bool displace(quelt_sdk::Path const& path, bool& normalsDone);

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
    // The shading normal of each polygon of a flat mesh, object space and
    // not normalised (computeQuadSharedGeometricUnnormalizedNormal), made
    // when the mesh is handed to the ray tracer so that a hit reads it
    // instead of four points. Empty for a smooth mesh or a triangle grid, and
    // from a rebuild until the next hand-over: a hit then computes it.
    Vector<float3, true> polygonNormals;
    // The shading frames of a flat polygon as an untransformed instance sees
    // them: side[0] around its unit shared normal, side[1] around the
    // opposite one, both following (0, 0, 1) as a hit without tangents does.
    struct FlatFrames {
        TangentFrame side[2];
    };
    // One per polygon of a flat polygon mesh placed once without a transform
    // (embreeDirect) and without tangents, made at the hand-over instead of
    // polygonNormals, so that its hits read what every hit on the polygon
    // would compute alike. Only polygons that are quads use theirs. Empty
    // otherwise and from a rebuild until the next hand-over.
    Vector<FlatFrames, true> flatFrames;
    // The built-in shape that replaces the mesh when "renderAs" names one.
    std::unique_ptr<Intersector> proxy;
    // Embree reads 16 bytes at the last vertex: a view of a node buffer has
    // no slack behind it, so set-up hands Embree this padded copy instead.
    // A mesh in the top-level scene under a transform hands over its points
    // in world space here (12 bytes a point). Kept until the next set-up.
    Vector<float3, true> embreePoints;
    // The transform of the one instance of a geometry in the top-level scene
    // (embreeDirect), set by the space partition before the set-up; the
    // identity for every other mesh.
    Matrix4d embreeDirectMatrix = Matrix4d::identity();
    // Aᵀ/det(A) of that transform's linear part A, row-major: the map from a
    // hit's world geometric normal back to the object-space one, handed to
    // Embree as the geometry's user data (nameInstanceOfDirectHit).
    float embreeDirectNormalToObject[9] = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
    // The node's indices name points it does not hold: the mesh is refused
    // until its geometry changes.
    bool indicesRefused = false;
    bool indicesChecked = false;
    // The arrays hold the plain build (no subdivision, displacement or
    // proxy) of the current settings: an unchanged update leaves them.
    bool plainCurrent = false;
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

    // Releases the arrays and makes them views of the node's buffers
    // recorded in `state`.
    void rebuildFromNode();

    // Fills polygonNormals for a flat polygon mesh, or flatFrames instead
    // when it is placed once untransformed; empties both otherwise.
    void updatePolygonNormals();

private:
    void channelsUV(float2* out, std::uint32_t const* corners, float3 weights) const;
    // The shading record of a flat mesh hit without UV sets or tangents:
    // shadeHit's record for that case, bit for bit.
    bool shadeFlatHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, RTCRayHit const& hit,
                      Instance const& instance) const;
    // The same for polygon e of an untransformed instance, with flatFrames.
    bool shadeUntransformedFlatHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame,
                                   RTCRayHit const& hit, std::uint32_t e) const;
    // Fills flatFrames for the polygons (flat, and memory permitting).
    void updateFlatFrames();
    // onHit without the proxy; the UV sets only when uvOut is not null.
    bool shadeHit(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame, float2* uvOut, RTCRayHit const& hit,
                  Instance const& instance, Material const& material) const;
};

// Inline: every hit on a non-planar polygon without vertex normals takes it.
inline float3 Mesh::computeQuadSharedGeometricUnnormalizedNormal(uint4 polygon) const
{
    float3 const* p = points.data;
    return cross(p[polygon.z] - p[polygon.x], p[polygon.w] - p[polygon.y]);
}

namespace impl {
// The signed axis of x's largest component (ties prefer x, then y).
float3 largestAxis(float3 x) noexcept;
} // namespace impl

// x / |x|; below the smallest normal float squared length, the signed axis of
// x's largest component. Reciprocal square root estimate with one Newton
// step. Inline: every smooth or polygon hit normalises its shading normal.
inline float3 safeNormalize(float3 x) noexcept
{
    float const lengthSquared = x.x * x.x + x.y * x.y + x.z * x.z;
    if (lengthSquared >= FLT_MIN) {
        float const inv = fastInvLength(lengthSquared);
        return {x.x * inv, x.y * inv, x.z * inv};
    }
    return impl::largestAxis(x);
}

} // namespace tq::quelt
