#pragma once

// The GPU side of the raster preview's scene: the camera uniforms, the mesh
// buffers and the material and sub-mesh tables the preview's pipelines would
// read.
//
// The vertical field of view is taken as atan(sensorHeight / focalLength),
// the whole angle, which is not the camera's own 2 atan(h / 2f): a 24 mm
// lens on a 24 mm high sensor gives pi/4 here where the camera sees about
// 53 degrees. Nothing draws with it yet; whoever completes the preview has
// to decide whether the preview should match the render's framing.
//
// Threads: updated and freed on the solver's thread.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_quadratic.h"
#include "engine/vulkan/vulkan_buffers.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {
struct SceneView;
}

namespace tq::quelt::vulkan {
class VulkanDevice;
}

namespace tq::quelt::jupiter {

// The vertex and index buffers of the preview's one mesh, on the device they
// were made on.
class GpuMesh {
public:
    // The layout of a vertex is the preview's shaders' to fix.
    struct Vertex {};

    GpuMesh() = default;
    GpuMesh(GpuMesh const&) = delete;
    GpuMesh& operator=(GpuMesh const&) = delete;
    // Each buffer is destroyed before its memory is freed.
    ~GpuMesh();

    vulkan::VulkanDevice const* device = nullptr;
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory indexMemory = VK_NULL_HANDLE;
    std::uint32_t count = 0;
};

class SceneRaster {
public:
    struct Material {};
    struct SubMesh {};

    // What the preview's vertex stage reads, copied whole into the mapped
    // uniform buffer.
    struct Uniforms {
        // Column-major.
        Matrix4x4 projection;
        // Column-major, world to camera.
        Matrix4x4 view;
        // Left for the preview's own use.
        float reserved[4];
    };

    // The projection's depth range, in the scene's units.
    static constexpr float kNear = 0.001f;
    static constexpr float kFar = 10000.0f;

    // scene: whose active camera the uniforms follow; device: the one the
    // uniform buffer lives on. Neither is owned.
    SceneRaster(SceneView const* scene, vulkan::VulkanDevice const* device) noexcept : scene(scene), device(device) {}
    SceneRaster(SceneRaster const&) = delete;
    SceneRaster& operator=(SceneRaster const&) = delete;
    ~SceneRaster();

    // The uniforms from the active camera, copied into the uniform buffer
    // when it is mapped. Nothing without a camera.
    void updateUniformBuffers();
    // The uniform buffer, the materials and the sub-meshes.
    void free() noexcept;

    Vector<GpuMesh::Vertex, true> vertices;
    Vector<std::uint32_t, true> indices;
    Vector<Material, true> materials;
    Vector<SubMesh, true> subMeshes;
    vulkan::VulkanBuffer uniformBuffer;
    // The host address of the uniform buffer while it is mapped.
    void* uniformMapped = nullptr;
    GpuMesh mesh;
    Uniforms uniforms{};
    SceneView const* scene;
    vulkan::VulkanDevice const* device;
};

static_assert(sizeof(SceneRaster::Uniforms) == 144 && offsetof(SceneRaster::Uniforms, view) == 64,
              "the preview's shaders read the uniforms at these offsets");

} // namespace tq::quelt::jupiter
