#pragma once

// The root of all engine geometry. An intersector describes its
// geometry in local space; instances place it in the world, and the space
// partition puts its own Embree scene into the top-level scene once per
// instance. The solvers reach all geometry through the virtual interface
// below, so each operation has a base behaviour a class keeps unless it
// replaces it.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/uv_index.h"

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class Instance;
class Material;
class Scene;
struct HitPoint;
struct TangentFrame;
struct SampleEmitterDL;
struct SurfaceSample;
struct PdfEmitterDL;
struct EmitterApertureDL;
struct EmitterDataDL;
struct GroupElements;
template <class T>
class ListV;

// Number of UV channels a hit carries: an array of UV sets is 16 float2.
inline constexpr unsigned uvChannelCount = 16;

// The UV channel a material index other than the named one stands for: an
// index past the channels a hit carries reads the first. The named channel
// differs per transform (Intersector::computeTangentUVIndex resolves it).
inline constexpr std::uint32_t uvChannelOf(quelt_sdk::UVIndex uv) noexcept
{
    return uv < uvChannelCount ? static_cast<std::uint32_t>(uv) : 0u;
}

// Half the second-level cache of the processors the path tracer is tuned
// for: element records beyond it are mostly out of the caches at a hit.
inline constexpr std::uint64_t kElementRecordsAskedAhead = std::uint64_t(256) << 10;

// The elements of an own scene as a closest-point query reads them: each
// element's corner indices, `stride` indices apart, index `points` in the
// own scene's object space. Three corners are a triangle; four a quad, split
// into the two triangles the ray-tracing kernel tests (0 1 3 and 2 3 1).
// `extent` is the largest magnitude of a point's coordinate, the scale of
// the kernel's rounding. Empty where the own scene holds anything else.
struct ElementCorners {
    float3 const* points = nullptr;
    std::uint32_t const* corners = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t count = 0;
    float extent = 0.f;
};

class Intersector {
public:
    // computeAreaNeeded states.
    enum : std::uint8_t { areaUndecided = 0, areaNeeded = 1, areaNotNeeded = 2 };

    Intersector() = default;
    Intersector(Intersector const&) = delete;
    Intersector& operator=(Intersector const&) = delete;
    virtual ~Intersector();

    virtual std::uint64_t onGetNumElements() const = 0;
    virtual void onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const& ray,
                                  Impact const& impact, Matrix4d const& matrix) const = 0;
    virtual bool onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& hit, Instance const& instance,
                             bool flag) const = 0;
    virtual bool onHit(float3& normal, HitPoint& hitPoint, TangentFrame& frame, float2* uvs,
                       RTCRayHit const& hit, Instance const& instance, Material const& material) const = 0;
    virtual void onUpdateImpact(double3& position, Impact& impact, Ray const& ray, Instance const& instance) const;
    virtual double onComputePdfAreaSample(Index element, Instance const& instance) const;
    virtual float3 onNormalSmoothHit(RTCRayHit const& hit, Instance const& instance) const;
    virtual bool onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const;
    virtual void onPrecomputeAreas(Instance& instance);
    virtual bool onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance,
                                        EmitterApertureDL const* aperture, float u, float2 uv, double distance,
                                        bool a, bool b) const;
    virtual double onComputePdfAreaSampleDL(Instance const& instance, double3 const& from, float2 uv,
                                            std::uint32_t element, EmitterApertureDL const* aperture,
                                            double3 const& to, float3 normal, bool a, bool b) const;
    virtual bool onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const;
    virtual bool onPdfEmitterDL(PdfEmitterDL& pdf) const;
    virtual void onSetupEmbree(RTCDevice device);
    // Whether the geometry of the own scene can stand in the top-level scene
    // itself, in place of an instance of the own scene: true only for
    // geometry whose hits carry nothing they would take from an instance.
    virtual bool onCanJoinTopScene() const;
    virtual bool onIsAreaZero() const;
    virtual void onFixIfNeeded();
    virtual void onComputeUVs(float2* uvs, float3 position, float2 uv, std::uint32_t element) const;
    virtual float4 onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const;
    virtual bool onProjectToEdges(double3* points, Index element, float2 uv, Matrix4x4d const& matrix) const;
    virtual bool onComputeSeparateElements(ListV<GroupElements>& groups, double tolerance);
    virtual void onAddSeparatedIntersectorsToScene(Scene& scene, ListV<GroupElements> const& groups);
    virtual bool onIsVisibleByNormalsBPT(float3 a, float3 b, Instance const& instance, bool x, bool y) const;
    virtual bool onIsVisibleByNormals(float3 direction, Instance const& instance) const;
    virtual bool onIsVisibleByNormalsSingleSide(float3 a, float3 b, Instance const& instance, bool x) const;
    virtual bool onIsVisibleByConeAperture(EmitterDataDL& data, float3 direction, float cosAperture,
                                           Instance const& instance) const;
    virtual void onPrepareOptimizedEmitter(Instance& instance);
    virtual void onUpdateMaterialsPerElement(Vector<Material const*, true>& perElement,
                                             Material const* instanceMaterial);
    virtual void onGenerateImpactWithAtmosphereBPT(Impact& impact, double3 position, Index element) const;
    // onHit for a caller that reads none of the hit's UV sets (its material
    // evaluates nothing at the hit): every other output as onHit writes it.
    // A surface whose UV sets cost something skips them; the base fills a
    // set of its own and drops it.
    virtual bool onHitWithoutUVs(float3& localPosition, HitPoint& hitPoint, TangentFrame& frame,
                                 RTCRayHit const& hit, Instance const& instance, Material const& material) const;
    // Asks for the memory a hit on `element` will read, a hit ahead of it;
    // called only for a surface that names its element records (below),
    // whose records have been asked for already. The base asks for nothing.
    virtual void onPrefetchHit(std::uint32_t element) const;

    // Detaches the geometry from the own Embree scene and releases that scene.
    void releaseEmbree() noexcept;
    // Whether the own scene is built and can be asked by itself (see
    // `embreeDirect`).
    bool ownSceneBuilt() const noexcept { return embreeScene != nullptr && (!embreeDirect || embreeRobust); }
    // Advances computeAreaNeeded with the mean scale of one emitting instance.
    void setComputeAreaNeeded(float scale) noexcept;
    // The UV channel used for tangents at this instance: 0 to 15.
    std::uint32_t computeTangentUVIndex(Instance const& instance, Material const& material) const;
    float4 computeTangent(Impact const& impact, Instance const& instance, Material const& material) const;

    quelt_sdk::Node node;
    bool valid = true;
    String name;
    std::uint32_t index = noIndex;
    std::uint8_t computeAreaNeeded = areaUndecided;
    bool embreeExcluded = false;
    bool embreeDirty = true;
    Bbox bounds;
    RTCScene embreeScene = nullptr;
    std::uint32_t embreeGeometryId = RTC_INVALID_GEOMETRY_ID;
    // The own scene's elements for the closest-point queries of a random
    // walk inside the geometry; empty while the own scene is not built, or
    // holds other than triangles and quads.
    ElementCorners ownSceneCorners;
    // How the space partition wants the own scene built, set before each
    // onSetupEmbree. Watertight element tests cost traversal time and are
    // asked for only where the crossings of paths matter. `embreeDirect`:
    // the one instance takes the geometry into the top-level scene itself
    // (under its transform, in world space), with the instance's ray mask
    // (`embreeDirectMask`). Where its crossings do not matter the own scene
    // is never traversed and stays unbuilt; where they do, a random walk
    // inside may ask it, so it is built too, over the same geometry.
    bool embreeRobust = true;
    bool embreeDirect = false;
    std::uint32_t embreeDirectMask = 0;
    bool emissionAnyScale = false;
    bool atInfinity = false;
    bool emissionUnsupported = false;
    bool coneApertureTest = false;
    // The record a hit on an element reads first (its corners' indices),
    // `elementRecordBytes` apart, so that the ray-tracing stage can ask for
    // it while the hit waits in its queue; null where a hit reads none, or
    // where all of them take less than `kElementRecordsAskedAhead` bytes and
    // stay in the caches anyway. An address left from an older build only
    // wastes a request: a prefetch never faults.
    void const* elementRecords = nullptr;
    std::uint32_t elementRecordBytes = 0;
};

// All geometry made from scene nodes derives from Surface; it adds only the
// tangent rule shared by the surfaces.
class Surface : public Intersector {
public:
    float4 onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t channel) const override;
};

} // namespace tq::quelt
