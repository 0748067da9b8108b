#pragma once

// A placed intersector: the scene-graph path it was made from, its world
// transform with everything derived from it, its materials and its render
// flags. Every hit names an instance; its index in the scene's `instances`
// is also the ID of its Embree instance in the top-level scene.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_bufref.h"
#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <cstdint>

namespace tq::quelt {

class Intersector;
class Material;
struct InstanceEmitterData;

// 4x4 floats in the layout of Matrix4d.
struct Matrix4f {
    float m[4][4];
};

// Render flags of an instance.
enum InstanceFlag : Flags {
    instanceVisibleToCamera = 0x4,
    instanceVisibleInReflection = 0x8,
    instanceVisibleInRefraction = 0x10,
    instanceVisibleToIndirect = 0x20,
    instanceCastShadows = 0x40,
    // Only catches shadows, for the shadow pass.
    instanceCaptureShadows = 0x80,
    instancePathVisible = 0x100,
    // A fixed instance of the environment that does not light the scene.
    instanceNotLighting = 0x200,
    instanceBooleanRemove = 0x400,
    instanceBooleanSubtract = 0x800,
    instanceBooleanCut = 0x1800,
    instanceMaterialFound = 0x2000,
};

// Element materials: each material with the element indices it covers.
using ElementMaterials = ds::HashMap<Material const*, BufRefT<unsigned int>>;

// Cache-line halves: the matrices are read per hit by many threads.
class alignas(32) Instance {
public:
    Instance() = default;
    Instance(Index index, quelt_sdk::Path path, std::uint64_t hash, Intersector& intersector, Matrix4d const& matrix,
             Material const& material, ElementMaterials const& elementMaterials, Flags flags);
    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;
    virtual ~Instance() = default;

    void initialize(Index index, quelt_sdk::Path path, std::uint64_t hash, Intersector& intersector,
                    Matrix4d const& matrix, Material const& material, ElementMaterials const& elementMaterials,
                    Flags flags);
    // Re-points the instance at a (possibly new) intersector, transform,
    // material, element materials and flags; index, path and hash stay.
    void update(Intersector& intersector, Matrix4d const& matrix, Material const& material,
                ElementMaterials const& elementMaterials, Flags flags);
    // Sets the transform and everything derived from it. Always true.
    bool updateMatrixes(Matrix4d const& matrix, bool setReference);
    // Re-reads the world transform of `path` at `time`. False, with nothing
    // changed, for the sun and directional lights: their direction comes from
    // their own settings, not from motion.
    bool updateMatrixes(double time);

    // (Re)attaches the instance to `topScene` under the ID `index`, when the
    // intersector has an Embree scene: an instance of that scene, or, when
    // the intersector was set up to join the top-level scene directly, its
    // geometry itself. Either carries the ray mask of the instance's shadow
    // class.
    void setupEmbree(RTCDevice device, RTCScene topScene);
    void detachEmbree(RTCScene topScene);

    // The world box of the intersector's bounds; an empty or unset box as it is.
    Bbox computeBoundingBox() const;

    // Render flags of the path whose leaf sits below `node`, from the node's
    // "renderFlags" node.
    static Flags ComputeFlags(quelt_sdk::Node node, bool visible, bool materialAssigned);

    quelt_sdk::Path path;
    std::uint64_t hash = 0;
    // Element index inside an instancer; all bits set for a plain instance.
    std::uint64_t instancerIndex = ~std::uint64_t(0);
    Intersector* intersector = nullptr;
    Material const* material = nullptr;
    std::uint32_t embreeInstanceId = RTC_INVALID_GEOMETRY_ID;
    // The ray mask its geometry carries in the top-level scene (ray_masks.h).
    std::uint32_t embreeMask = 0;
    // The direct-light record of an emitting instance, owned by the scene's
    // render data; null otherwise.
    InstanceEmitterData* emitterData = nullptr;
    Index index = noIndex;
    // Diagonal entries of tiny magnitude are replaced so it always inverts.
    Matrix4d matrix = Matrix4d::identity();
    // The transform exactly as last given with setReference.
    Matrix4d referenceMatrix = Matrix4d::identity();
    Matrix4d inverseMatrix = Matrix4d::identity();
    // The float matrices start 16-byte rows, so that hits read each row with
    // one aligned load.
    alignas(16) Matrix4f matrixF{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    alignas(16) Matrix4f inverseMatrixF{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // matrixF transposed: its columns, each a row here, for hits that
    // transform points and vectors four lanes at a time.
    alignas(16) Matrix4f matrixColumnsF{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // matrixF and inverseMatrixF are the identity bit for bit (no -0): hits
    // may leave out their transforms and still give the transformed values.
    bool untransformed = true;
    // World normal of the local xy plane.
    float3 planeNormal{0.f, 0.f, 1.f};
    // The scale of a uniformly scaled transform; 0 when the scales differ.
    float meanScale = 1.f;
    // World lengths of the local unit axes.
    float3 axisScales{1.f, 1.f, 1.f};
    float4 color{0.f, 0.f, 0.f, 1.f};
    Flags flags = 0;
    // Material of each element; empty when the instance has one material.
    Vector<Material const*, true> materialsPerElement;
};

} // namespace tq::quelt
