#pragma once

// The state of a GPU preview of the scene: the flattened scene tables a
// preview would upload, and the state of a ray-traced preview. Only the
// tables' lifetime is settled today; nothing fills them yet, and the
// ray-traced preview's context is never brought up.
//
// Threads: made, freed and destroyed on the solver's thread.

#include "core/containers/quelt_arrays.h"
#include "core/containers/quelt_small_types.h"
#include "engine/vulkan/vulkan_device.h"

#include <cstdint>

namespace tq::quelt {
class Instance;
}

namespace tq::quelt::jupiter {

// Element records of the preview's tables. Their layout is for the preview's
// shaders to fix once they exist.
struct EmitterData {};
struct MaterialLambert {};
struct MaterialGGXconductor {};
struct MaterialEmitter {};

// The scene flattened for the GPU. free() releases what changes with the
// scene's contents; the tables of emitters and the per-instance ranges kept
// across a free stay until destruction.
class JupiterScene {
public:
    JupiterScene() = default;
    JupiterScene(JupiterScene const&) = delete;
    JupiterScene& operator=(JupiterScene const&) = delete;
    ~JupiterScene();

    void free() noexcept;

    Vector<uint2, true> meshRanges;
    Vector<float4, true> positions;
    Vector<float2, true> uvs;
    Vector<uint4, true> faces;
    Vector<std::uint32_t, true> faceMaterials;
    Vector<std::uint32_t, true> faceInstances;
    Vector<float4, true> normals;
    Vector<float4, true> tangents;
    Vector<std::uint32_t, true> emitterFaces;
    Vector<std::uint32_t, true> instanceMeshes;
    Vector<EmitterData, true> emitters;
    Vector<float, true> emitterCdf;
    Vector<uint2, true> emitterRanges;
    Vector<Instance*, true> instances;
    Vector<MaterialLambert, true> lambertMaterials;
    Vector<MaterialGGXconductor, true> conductorMaterials;
    Vector<MaterialEmitter, true> emitterMaterials;
    Vector<std::uint32_t, true> materialKinds;
};

// The ray-traced preview's state. Its context is constructed and never
// initialised: nothing runs the ray-traced preview yet.
class JupiterRT {
public:
    void init() noexcept;

    std::uint32_t frame = 0;
    bool reset = true;
    vulkan::VulkanContext context;
    // The accumulation extent and sample count a ray-traced frame would use.
    uint2 extent{0, 0};
    std::uint32_t samples = 0;
};

} // namespace tq::quelt::jupiter
