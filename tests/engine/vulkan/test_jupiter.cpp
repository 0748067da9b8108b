// The raster preview's frame: the camera uniforms, the submission with the
// read-back of the colour image on the CPU device, and the release rules of
// the scene tables, the programs and the mesh buffers.

#include "engine/camera/camera_thin_lens.h"
#include "core/containers/small_vector_math.h"
#include "engine/vulkan/jupiter/jupiter_program.h"
#include "engine/vulkan/jupiter/jupiter_scene.h"
#include "engine/vulkan/jupiter/scene_raster.h"
#include "engine/vulkan/vk_utils.h"
#include "tests/engine/vulkan/jupiter_test_scene.h"
#include "tests/engine/vulkan/vulkan_test_device.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vulkan_test;
using tq::LogType;
using tq::quelt::float3;
using tq::quelt::dot;
using tq::quelt::Rgba8;
using tq::quelt::uint2;
using tq::quelt::jupiter::GpuMesh;
using tq::quelt::jupiter::JupiterScene;
using tq::quelt::jupiter::ProgramRaster;
using tq::quelt::jupiter::SceneRaster;
using tq::quelt::vulkan::VkUtils;

namespace {

// A camera with a 36 x 24 mm sensor behind a 24 mm lens, placed off the
// origin and turned so that every term of the view matrix is distinct.
void placeCamera(tq::quelt::CameraThinLens& camera, uint2 resolution)
{
    // The sensor is 1.5 times as wide as high while the 640 x 480 image of the tests is 1.33
    // times, so a projection that took its aspect from the sensor instead of the resolution would
    // fail the uniforms test.
    camera.sensor.sensorSize = {0.036f, 0.024f};
    camera.sensor.resolution = resolution;
    camera.focalLength = 0.024f;
    camera.position = float3{1.0f, 2.0f, 3.0f};
    float const s = std::sqrt(0.5f);
    // The three axes are orthonormal: normal and bitangent share y and z but differ in the sign of
    // z, so their dot product is s * s - s * s = 0. The view rows below rely on this, as they use
    // the axes directly as a rotation.
    camera.frame.normal = float3{0.0f, s, s};
    camera.frame.tangent = float3{1.0f, 0.0f, 0.0f};
    camera.frame.bitangent = float3{0.0f, s, -s};
}

// Needs no Vulkan device: the uniforms are computed on the host from the camera of the scene, then
// compared as raw floats with matrices built here by hand.
TEST(RasterPreviewUniforms, FollowTheActiveCamera)
{
    // The camera stays alive for the whole test, since the scene is built from its address and the
    // raster reads it through that scene.
    tq::quelt::CameraThinLens camera;
    placeCamera(camera, uint2{640, 480});
    ScenePtr const scene = sceneWithCamera(&camera);
    SceneRaster raster(viewOf(scene), nullptr);
    raster.updateUniformBuffers();

    // atan(24 / 24): the whole angle, not the camera's own field of view.
    tq::quelt::Matrix4x4 const expected = VkUtils::PerspectiveMatrix(std::numbers::pi_v<float> / 4.0f, 640.0f / 480.0f,
                                                                     SceneRaster::kNear, SceneRaster::kFar);
    // The block is compared through its bytes, as a shader would read it, so a moved member shows
    // up as well as a wrong value. Floats 0 to 15 are the projection and 16 to 31 the view; the
    // last four are copied but not checked here.
    unsigned char bytes[sizeof(SceneRaster::Uniforms)];
    std::memcpy(bytes, &raster.uniforms, sizeof bytes);
    float block[36];
    std::memcpy(block, bytes, sizeof block);
    // The tolerance is relative with a small absolute part, because a purely relative one would be
    // zero for the zero elements of the matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(block[i], expected.m[i], 1e-6f * std::fabs(expected.m[i]) + 1e-7f) << "projection " << i;
    // Column-major at offset 64: column k holds element k of the rows
    // (B, -B.p), (-C, C.p), (A, -A.p), (0, 0, 0, 1).
    float3 const a = camera.frame.normal, b = camera.frame.tangent, c = camera.frame.bitangent, p = camera.position;
    // With this camera the translations are -dot(b, p) = -1, dot(c, p) = 2s - 3s = -0.707 and
    // -dot(a, p) = -(2s + 3s) = -3.536. The bitangent row is negated as a whole, its translation
    // included.
    float const rows[4][4] = {{b.x, b.y, b.z, -dot(b, p)},
                              {-c.x, -c.y, -c.z, dot(c, p)},
                              {a.x, a.y, a.z, -dot(a, p)},
                              {0.0f, 0.0f, 0.0f, 1.0f}};
    // The index 16 + 4 * k + r steps over the projection and then goes column by column: row 2,
    // column 3 is block[30], the -3.536 above. A transposed matrix would put that value in
    // block[27].
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(block[16 + 4 * k + r], rows[r][k]) << "view row " << r << " column " << k;
}

// Command functions that record the layouts of image barriers, the
// pipelines destroyed, buffer and memory releases in order, and can fail the
// mapping of memory.
class PreviewCalls {
public:
    // The table is copied into m_real before the first entry is replaced, which the order of the
    // two members guarantees. Were the copy made later, the hooks would forward to themselves and
    // never return.
    explicit PreviewCalls(tq::quelt::vulkan::VulkanDevice& device)
        : m_table(device.functionsForTesting()), m_real(m_table)
    {
        // Vulkan entry points are plain function pointers with no user argument, so the hooks find
        // their recorder through this static. One instance may therefore be active at a time.
        s_active = this;
        m_table.vkCmdPipelineBarrier = &barrier;
        m_table.vkDestroyPipeline = &destroyPipeline;
        m_table.vkDestroyBuffer = &destroyBuffer;
        m_table.vkFreeMemory = &freeMemory;
        m_table.vkMapMemory = &mapMemory;
    }
    // Puts the whole table back. The tests declare this object after the program they watch, so it
    // goes first and the program's own destruction runs through the real functions, not through
    // hooks whose recorder is gone.
    ~PreviewCalls()
    {
        m_table = m_real;
        s_active = nullptr;
    }
    // A copy would restore the table and clear s_active when it died, while the first object still
    // expected its hooks to be in place.
    PreviewCalls(PreviewCalls const&) = delete;
    PreviewCalls& operator=(PreviewCalls const&) = delete;

    // Old and new layout of each image barrier, in the order recorded.
    std::vector<std::pair<VkImageLayout, VkImageLayout>> layouts;
    // One word per call, "buffer" or "memory", so a test can compare both the number and the order
    // of releases.
    std::vector<std::string> releases;
    int pipelinesDestroyed = 0;
    bool failMap = false;
    // Size asked for by the latest mapping passed on to the device. It stays 0 when nothing was
    // mapped or when failMap stopped the call.
    VkDeviceSize mappedBytes = 0;

private:
    static VKAPI_ATTR void VKAPI_CALL barrier(VkCommandBuffer b, VkPipelineStageFlags s, VkPipelineStageFlags d,
                                              VkDependencyFlags f, std::uint32_t mc, VkMemoryBarrier const* m,
                                              std::uint32_t bc, VkBufferMemoryBarrier const* bb, std::uint32_t ic,
                                              VkImageMemoryBarrier const* ib)
    {
        // One call can carry several image barriers, and each gets its own entry. Memory and
        // buffer barriers are forwarded without a record.
        for (std::uint32_t i = 0; i < ic; ++i)
            s_active->layouts.emplace_back(ib[i].oldLayout, ib[i].newLayout);
        s_active->m_real.vkCmdPipelineBarrier(b, s, d, f, mc, m, bc, bb, ic, ib);
    }
    static VKAPI_ATTR void VKAPI_CALL destroyPipeline(VkDevice d, VkPipeline p, VkAllocationCallbacks const* a)
    {
        ++s_active->pipelinesDestroyed;
        s_active->m_real.vkDestroyPipeline(d, p, a);
    }
    static VKAPI_ATTR void VKAPI_CALL destroyBuffer(VkDevice d, VkBuffer b, VkAllocationCallbacks const* a)
    {
        s_active->releases.push_back("buffer");
        s_active->m_real.vkDestroyBuffer(d, b, a);
    }
    static VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice d, VkDeviceMemory m, VkAllocationCallbacks const* a)
    {
        s_active->releases.push_back("memory");
        s_active->m_real.vkFreeMemory(d, m, a);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL mapMemory(VkDevice d, VkDeviceMemory m, VkDeviceSize o, VkDeviceSize s,
                                                    VkMemoryMapFlags f, void** out)
    {
        // The failure returns before the size is noted and before the device is called, so no
        // mapping exists that would need to be undone.
        if (s_active->failMap)
            return VK_ERROR_MEMORY_MAP_FAILED;
        s_active->mappedBytes = s;
        return s_active->m_real.vkMapMemory(d, m, o, s, f, out);
    }

    static inline PreviewCalls* s_active = nullptr;
    // A reference, so that replacing an entry changes the table the device itself calls through.
    vk::raii::DeviceDispatcher& m_table;
    vk::raii::DeviceDispatcher const m_real;
};

} // namespace

namespace {

// Memory of the given properties for what needs asks.
VkDeviceMemory allocate(tq::quelt::vulkan::VulkanDevice const& device, VkMemoryRequirements const& needs,
                        VkMemoryPropertyFlags properties)
{
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    // The type must be among those the resource accepts, given by memoryTypeBits, and also have
    // the wanted properties.
    alloc.memoryTypeIndex = device.getMemoryType(needs.memoryTypeBits, properties);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is noted
    // here and the handle is handed back for the caller to check.
    EXPECT_EQ(device.functions().vkAllocateMemory(device.logicalDevice, &alloc, nullptr, &memory), VK_SUCCESS);
    return memory;
}

// A buffer with its own memory of the given properties, made directly on
// the device as the preview's own buffers are.
tq::quelt::vulkan::VulkanBuffer makeBuffer(tq::quelt::vulkan::VulkanDevice const& device, VkDeviceSize bytes,
                                           VkBufferUsageFlags usage, VkMemoryPropertyFlags properties)
{
    auto const& f = device.functions();
    tq::quelt::vulkan::VulkanBuffer out;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = usage;
    EXPECT_EQ(f.vkCreateBuffer(device.logicalDevice, &info, nullptr, &out.buffer), VK_SUCCESS);
    // The size to allocate can be larger than the bytes asked for, because of alignment, and is
    // known only once the buffer exists. Hence the order: create, query, allocate, bind.
    VkMemoryRequirements needs{};
    f.vkGetBufferMemoryRequirements(device.logicalDevice, out.buffer, &needs);
    out.memory = allocate(device, needs, properties);
    EXPECT_EQ(f.vkBindBufferMemory(device.logicalDevice, out.buffer, out.memory, 0), VK_SUCCESS);
    return out;
}

// Coherent memory lets the helpers write through a mapping and unmap it without an explicit flush.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Gives each test a device, a camera of 640 x 480 pixels and a scene that refers to it. Tests
// build their own ProgramRaster and use equip() to supply what submit() needs, without recording a
// real frame.
class RasterPreview : public CpuDeviceTest {
protected:
    static constexpr uint2 kSize{640, 480};
    // 4 * 640 * 480 = 1228800 bytes, one Rgba8 per pixel without row padding.
    static constexpr VkDeviceSize kBytes = 4ull * kSize.x * kSize.y;

    void SetUp() override
    {
        CpuDeviceTest::SetUp();
        // Skipping or failing in the base does not leave this function by itself, so the state has
        // to be asked for before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        placeCamera(camera, kSize);
        scene = sceneWithCamera(&camera);
    }

    // An RGBA8 colour image filled with a pattern and left in the general
    // layout, as a recorded frame would leave it.
    void makeColourImage(tq::quelt::vulkan::VulkanTexture& texture, std::vector<Rgba8>& pattern)
    {
        // The fatal assertions in this helper and in equip() end the helper alone, which is why
        // the tests ask HasFatalFailure() before they use the program.
        auto const& device = context.device;
        auto const& f = device.functions();
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = VkExtent3D{kSize.x, kSize.y, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // The pattern is copied into the image here, and the read-back copies out of it, so both
        // transfer usages are needed.
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        ASSERT_EQ(f.vkCreateImage(device.logicalDevice, &info, nullptr, &texture.image), VK_SUCCESS);
        VkMemoryRequirements needs{};
        f.vkGetImageMemoryRequirements(device.logicalDevice, texture.image, &needs);
        texture.memory = allocate(device, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        ASSERT_NE(texture.memory, VK_NULL_HANDLE);
        ASSERT_EQ(f.vkBindImageMemory(device.logicalDevice, texture.image, texture.memory, 0), VK_SUCCESS);

        // Red, green and blue hold the low 24 bits of the index, so the 307200 pixels all differ
        // and a shifted or swapped row is noticed. Pixel 1000 becomes (232, 3, 0, 88), the alpha
        // being 7000 modulo 256.
        pattern.resize(std::size_t(kSize.x) * kSize.y);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = Rgba8{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), std::uint8_t(7 * i)};
        tq::quelt::vulkan::VulkanBuffer upload =
            makeBuffer(device, kBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostMemory);
        void* mapped = nullptr;
        ASSERT_EQ(f.vkMapMemory(device.logicalDevice, upload.memory, 0, kBytes, 0, &mapped), VK_SUCCESS);
        std::memcpy(mapped, pattern.data(), kBytes);
        f.vkUnmapMemory(device.logicalDevice, upload.memory);

        VkCommandBuffer commands = VK_NULL_HANDLE;
        ASSERT_EQ(device.allocateCommandBuffer(device.commandPool, &commands), VK_SUCCESS);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        ASSERT_EQ(f.vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
        // Starting from the undefined layout drops the old contents, which do not matter for a new
        // image. The barrier makes the change of layout finish before the copy writes.
        VkImageMemoryBarrier toGeneral{};
        toGeneral.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        toGeneral.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toGeneral.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        toGeneral.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        toGeneral.srcQueueFamilyIndex = toGeneral.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toGeneral.image = texture.image;
        toGeneral.subresourceRange = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        f.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &toGeneral);
        // Row length and image height stay 0, which tells Vulkan that the rows in the buffer are
        // tightly packed, as the pattern is.
        VkBufferImageCopy region{};
        region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = VkExtent3D{kSize.x, kSize.y, 1};
        f.vkCmdCopyBufferToImage(commands, upload.buffer, texture.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        ASSERT_EQ(f.vkEndCommandBuffer(commands), VK_SUCCESS);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        ASSERT_EQ(f.vkQueueSubmit(context.graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        // No fence is used, so the wait for the queue is what allows the command buffer and the
        // upload buffer to be freed next: neither may go while the copy is still running.
        ASSERT_EQ(f.vkQueueWaitIdle(context.graphicsQueue), VK_SUCCESS);
        f.vkFreeCommandBuffers(device.logicalDevice, device.commandPool, 1, &commands);
        upload.free(device);
    }

    // A program with the test's colour image, an empty recorded command
    // buffer and a read-back buffer of readBackBytes.
    void equip(ProgramRaster& program, std::vector<Rgba8>& pattern, VkDeviceSize readBackBytes)
    {
        // Fills in the members by hand: the pool, the colour image in the first texture, the
        // read-back buffer with its size, and the command buffer.
        auto const& device = context.device;
        auto const& f = device.functions();
        program.commandPool = device.commandPool;
        makeColourImage(program.textures[0], pattern);
        program.readBack = makeBuffer(device, readBackBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory);
        program.readBackSize = readBackBytes;
        ASSERT_EQ(device.allocateCommandBuffer(device.commandPool, &program.commandBuffer), VK_SUCCESS);
        // A command buffer has to be begun and ended before it may be submitted, even if it holds
        // no commands.
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        ASSERT_EQ(f.vkBeginCommandBuffer(program.commandBuffer, &begin), VK_SUCCESS);
        ASSERT_EQ(f.vkEndCommandBuffer(program.commandBuffer), VK_SUCCESS);
    }

    void TearDown() override
    {
        // Lets outstanding work end before the fixture is destroyed. The handle is null when
        // SetUp() was left without a device, and then there is nothing to wait for.
        if (context.device.logicalDevice != VK_NULL_HANDLE)
            context.device.functions().vkDeviceWaitIdle(context.device.logicalDevice);
    }

    // Declared before the scene and so destroyed after it. A test may change the camera later, as
    // the one with the larger image does, and the program is expected to see the change.
    tq::quelt::CameraThinLens camera;
    ScenePtr scene;
};

TEST_F(RasterPreview, SubmitReadsTheColourImageBackUnchanged)
{
    std::vector<Rgba8> pattern;
    // The filler cannot pass for pattern data: a pattern pixel with red 1 has alpha 7, not 4. A
    // pixel left unwritten therefore fails the comparison.
    std::vector<Rgba8> pixels(std::size_t(kSize.x) * kSize.y, Rgba8{1, 2, 3, 4});
    {
        ProgramRaster program(context, viewOf(scene));
        equip(program, pattern, kBytes);
        ASSERT_FALSE(HasFatalFailure());
        // Installed after equip(), so the barrier that prepares the image is not among the
        // recorded layouts.
        PreviewCalls calls(context.device);
        program.updateUniformBuffers();
        program.submit(pixels.data(), 0);
        EXPECT_EQ(calls.mappedBytes, kBytes);
        // Out of the general layout for the copy and back into it.
        std::vector<std::pair<VkImageLayout, VkImageLayout>> const expected{
            {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
            {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL}};
        EXPECT_EQ(calls.layouts, expected);
        // The image is in the general layout again: a second read-back gives
        // the same bytes.
        std::vector<Rgba8> again(pixels.size());
        program.submit(again.data(), 0);
        EXPECT_EQ(std::memcmp(again.data(), pattern.data(), kBytes), 0);
    }
    // Compared after the program is gone, so the pixels must be a real copy in the caller's memory
    // and not depend on the program's buffer.
    EXPECT_EQ(std::memcmp(pixels.data(), pattern.data(), kBytes), 0);
}

TEST_F(RasterPreview, SubmitCopiesNothingItCannotMapOrHold)
{
    std::vector<Rgba8> pattern;
    std::vector<Rgba8> pixels(std::size_t(kSize.x) * kSize.y, Rgba8{1, 2, 3, 4});
    ProgramRaster program(context, viewOf(scene));
    equip(program, pattern, kBytes);
    ASSERT_FALSE(HasFatalFailure());
    {
        PreviewCalls calls(context.device);
        // The copy on the device may run, but its result cannot be reached from the host. The
        // caller's pixels must keep their filler, which the loop at the end checks for both cases
        // together.
        calls.failMap = true;
        tq_test::LogCapture log;
        program.submit(pixels.data(), 0);
        EXPECT_TRUE(log.has(LogType::Warning, "Failed to map memory!")) << log.dump();
    }
    // A camera whose image outgrew the read-back buffer: nothing is written
    // past either buffer.
    camera.sensor.resolution = uint2{kSize.x, kSize.y + 1};
    {
        // One more row makes the image 4 * 640 * 481 = 1231360 bytes, 2560 more than the read-back
        // buffer holds. Fresh hooks start with empty records and without the mapping failure.
        PreviewCalls calls(context.device);
        tq_test::LogCapture log;
        program.submit(pixels.data(), 0);
        // Neither a barrier nor a mapping is seen, so the size has to be judged before the copy is
        // recorded.
        EXPECT_TRUE(calls.layouts.empty());
        EXPECT_EQ(calls.mappedBytes, 0u);
    }
    for (Rgba8 const& p : pixels)
        ASSERT_TRUE(p.r == 1 && p.g == 2 && p.b == 3 && p.a == 4);
}

TEST_F(RasterPreview, ReleasesWhatItHoldsAndNothingElse)
{
    {
        // Never-made pipelines: no pipeline call; the read-back buffer goes.
        ProgramRaster program(context, viewOf(scene));
        program.readBack = makeBuffer(context.device, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kHostMemory);
        PreviewCalls calls(context.device);
        program.free();
        EXPECT_EQ(calls.pipelinesDestroyed, 0);
        // Comparing the whole list proves the order and also that no other buffer or memory was
        // released.
        EXPECT_EQ(calls.releases, (std::vector<std::string>{"buffer", "memory"}));
        EXPECT_EQ(program.readBack.buffer, VK_NULL_HANDLE);
        calls.releases.clear();
        // A second free() must find the handles cleared, otherwise the same buffer would be
        // destroyed twice.
        program.free();
        EXPECT_TRUE(calls.releases.empty());
    }
    {
        // Each buffer of a mesh goes before its memory.
        auto mesh = std::make_unique<GpuMesh>();
        // The mesh releases its buffers through this device, so it is set before the handles are
        // handed over.
        mesh->device = &context.device;
        tq::quelt::vulkan::VulkanBuffer vertices =
            makeBuffer(context.device, 256, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostMemory);
        tq::quelt::vulkan::VulkanBuffer indices =
            makeBuffer(context.device, 64, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kHostMemory);
        mesh->vertexBuffer = vertices.buffer;
        mesh->vertexMemory = vertices.memory;
        mesh->indexBuffer = indices.buffer;
        mesh->indexMemory = indices.memory;
        mesh->count = 3;
        PreviewCalls calls(context.device);
        // Destroying the mesh is the step under test, so it happens while the hooks are installed.
        mesh.reset();
        EXPECT_EQ(calls.releases, (std::vector<std::string>{"buffer", "memory", "buffer", "memory"}));
    }
}

TEST(JupiterScene, FreeReleasesTheContentsAndKeepsTheTablesThatOutliveThem)
{
    JupiterScene scene;
    // Freeing a scene that was never filled, and doing so twice, must be harmless.
    scene.free();
    scene.free();
    EXPECT_EQ(scene.positions.data, nullptr);

    // Each table gets its own size, from 2 to 10, so that a mix-up of two tables would show in the
    // checks after free().
    ASSERT_TRUE(scene.meshRanges.create(2) && scene.emitterFaces.create(3) && scene.emitters.create(4) &&
                scene.emitterCdf.create(5) && scene.emitterRanges.create(6));
    ASSERT_TRUE(scene.positions.create(7) && scene.faces.create(8) && scene.instances.create(9) &&
                scene.materialKinds.create(10));
    // The second round frees a scene whose contents are already gone and expects the same result:
    // the five tables of ranges and emitters still have their sizes.
    for (int round = 0; round < 2; ++round) {
        scene.free();
        EXPECT_EQ(scene.positions.size, 0u);
        EXPECT_EQ(scene.faces.data, nullptr);
        EXPECT_EQ(scene.instances.data, nullptr);
        EXPECT_EQ(scene.materialKinds.capacity, 0u);
        EXPECT_EQ(scene.meshRanges.size, 2u);
        EXPECT_EQ(scene.emitterFaces.size, 3u);
        EXPECT_EQ(scene.emitters.size, 4u);
        EXPECT_EQ(scene.emitterCdf.size, 5u);
        EXPECT_EQ(scene.emitterRanges.size, 6u);
    }

    tq::quelt::jupiter::JupiterRT rt;
    // Both values are set to the opposite of what init() must leave, so the checks cannot pass by
    // default. The last check shows that init() does not make a device.
    rt.frame = 9;
    rt.reset = false;
    rt.init();
    EXPECT_EQ(rt.frame, 0u);
    EXPECT_TRUE(rt.reset);
    EXPECT_EQ(rt.context.device.logicalDevice, VK_NULL_HANDLE);
}

} // namespace
