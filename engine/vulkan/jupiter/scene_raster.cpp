// The raster preview's camera uniforms and the release of its scene buffers.

#include "engine/vulkan/jupiter/scene_raster.h"

#include "core/containers/small_vector_math.h"
#include "engine/base/tangent_frame.h"
#include "engine/camera/camera.h"
#include "engine/vulkan/jupiter/jupiter_camera.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <cmath>
#include <cstring>

namespace tq::quelt::jupiter {

namespace {

float4 row(float3 const& axis, float offset) noexcept
{
    return float4{axis.x, axis.y, axis.z, offset};
}

} // namespace

GpuMesh::~GpuMesh()
{
    if (device == nullptr || device->logicalDevice == VK_NULL_HANDLE)
        return;
    vk::raii::DeviceDispatcher const& f = device->functions();
    VkDevice const logical = device->logicalDevice;
    if (vertexBuffer != VK_NULL_HANDLE)
        f.vkDestroyBuffer(logical, vertexBuffer, nullptr);
    if (vertexMemory != VK_NULL_HANDLE)
        f.vkFreeMemory(logical, vertexMemory, nullptr);
    if (indexBuffer != VK_NULL_HANDLE)
        f.vkDestroyBuffer(logical, indexBuffer, nullptr);
    if (indexMemory != VK_NULL_HANDLE)
        f.vkFreeMemory(logical, indexMemory, nullptr);
    vertexBuffer = indexBuffer = VK_NULL_HANDLE;
    vertexMemory = indexMemory = VK_NULL_HANDLE;
    count = 0;
}

SceneRaster::~SceneRaster()
{
    free();
}

void SceneRaster::updateUniformBuffers()
{
    Camera const* active = activeCamera(scene);
    if (active == nullptr)
        return;
    Camera const& camera = *active;
    uint2 const resolution = camera.sensor.resolution;
    float const sensorHeight = camera.sensor.sensorSize.y;
    float const fov = std::atan(sensorHeight / camera.onGetFocalLength());
    float const aspect = float(resolution.x) / float(resolution.y);
    uniforms.projection = vulkan::VkUtils::PerspectiveMatrix(fov, aspect, kNear, kFar);

    // The frame's tangent runs along the image's width, its bitangent
    // against the image's rows and its normal along the view: the view's
    // rows are (B, -C, A) with the translation that brings the camera
    // position to the origin.
    TangentFrame const& frame = camera.onGetTangentFrame();
    float3 const& a = frame.normal;
    float3 const& b = frame.tangent;
    float3 const& c = frame.bitangent;
    float3 const p = camera.onPosition();
    Matrix4x4 rows;
    rows.set(row(b, -dot(b, p)), row(-c, dot(c, p)), row(a, -dot(a, p)),
             float4{0.0f, 0.0f, 0.0f, 1.0f});
    Matrix4x4 columns;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            columns.m[4 * k + r] = rows.m[4 * r + k];
    // The model matrix is the identity: the preview draws in world space.
    uniforms.view = columns * Matrix4x4::Identity();

    if (uniformMapped != nullptr)
        std::memcpy(uniformMapped, &uniforms, sizeof(Uniforms));
}

void SceneRaster::free() noexcept
{
    if (device != nullptr) {
        if (uniformMapped != nullptr && device->logicalDevice != VK_NULL_HANDLE)
            device->functions().vkUnmapMemory(device->logicalDevice, uniformBuffer.memory);
        uniformBuffer.free(*device);
    }
    uniformMapped = nullptr;
    materials.free();
    subMeshes.free();
}

} // namespace tq::quelt::jupiter
