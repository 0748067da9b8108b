#pragma once

// The buffers through which the compute programs exchange data with the host:
// typed buffers with memory of their own, device-local and host-mapped
// variants, a small uniform buffer and the staging buffer, a host-mapped and
// a device-local buffer of the same element count between which data is
// copied explicitly. Each carries the descriptor its kernels bind.
//
// A buffer is empty after construction, complete after a successful create
// and empty again after release; destruction releases. Everything is
// released before the logical device it was made on is destroyed.
// Instantiated for float, unsigned int and float4.
//
// Threads: made, filled, copied and released on the solver's thread; fills
// and copies drain the shared compute queue, so none overlaps a kernel.

#include "core/containers/quelt_small_types.h"
#include "engine/util/flags.h"
#include "quelt_sdk/vulkan/vulkan_c.h"

#include <cstdint>

namespace tq::quelt::vulkan {

class VulkanContext;
class VulkanDevice;

// The usage bits a buffer made from flags gets: storage always; uniform with
// 16; transfer destination with 1 or 2; otherwise transfer source and
// destination with 4 (what every caller passes).
std::uint32_t bufferUsageFromFlags(Flags<unsigned char> flags) noexcept;
inline constexpr unsigned char kStagingFlags = 4;

// Buffers and memory blocks the buffers of this file hold right now, over
// every device: a leak shows as a count that does not return to where it was.
std::int64_t liveBufferCount() noexcept;
std::int64_t liveMemoryCount() noexcept;

template <class T>
class VulkanBufferT {
public:
    VulkanBufferT() = default;
    VulkanBufferT(VulkanBufferT const&) = delete;
    VulkanBufferT& operator=(VulkanBufferT const&) = delete;
    ~VulkanBufferT() { release(); }

    // A buffer of size bytes with its own memory of the first type that has
    // memoryFlags. False, with a warning, when the buffer or its memory is
    // not made; what was made stays for release. An unmatched memoryFlags
    // raises std::runtime_error "Could not find a matching memory type".
    bool createVK(VulkanDevice const& device, std::uint64_t size, std::uint32_t usage, std::uint32_t memoryFlags);
    // The buffer, then its memory, each when present.
    void release() noexcept;

    std::uint32_t count = 0;
    // The buffer, offset 0, the whole size; set once memory is bound.
    VkDescriptorBufferInfo descriptor{};
    std::uint64_t alignment = 0;
    std::uint32_t usage = 0;
    std::uint32_t memoryFlags = 0;
    VulkanContext const* context = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;

private:
    // The device the handles belong to, for release.
    VulkanDevice const* m_owner = nullptr;
};

// Device-local memory.
template <class T>
class BufferDevice : public VulkanBufferT<T> {
public:
    // Every element set to value through a temporary host buffer and one
    // copy that drains the compute queue. False, with a warning and nothing
    // left behind, when a step fails or the buffer has no context.
    bool fillSlow(T value) const;

    std::uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
};

// Host-visible, host-coherent and host-cached memory, mapped while the buffer
// lives.
template <class T>
class BufferHostMapped : public VulkanBufferT<T> {
public:
    BufferHostMapped() = default;
    ~BufferHostMapped() { release(); }

    // count elements; false, with the buffer released, when it is not made or
    // not mapped.
    bool create(VulkanContext const& context, std::uint32_t count, Flags<unsigned char> flags);
    // Unmaps, then releases the buffer and its memory.
    void release() noexcept;

    T* mapped = nullptr;
    std::uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

protected:
    bool createMapped(VulkanContext const& context, std::uint32_t count, std::uint32_t usage,
                      std::uint32_t memoryFlags);
};

// Four float4 (64 bytes) of parameters, mapped for its whole life and zeroed
// when made.
class BufferUniform : public BufferHostMapped<float4> {
public:
    static constexpr std::uint32_t kCount = 4;

    BufferUniform() { descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER; }

    bool create(VulkanContext const& context);
};

// A host half and a device half of count elements each. Kernels bind the
// device half with the staging buffer's descriptorType; the host reads and
// writes the mapped half and copies the whole buffer across.
template <class T>
class VulkanStagingBuffer {
public:
    VulkanStagingBuffer() = default;
    VulkanStagingBuffer(VulkanStagingBuffer const&) = delete;
    VulkanStagingBuffer& operator=(VulkanStagingBuffer const&) = delete;
    ~VulkanStagingBuffer() { release(); }

    // True only when both halves are made; a failed device half is released
    // at once, a failed host half by release(). The host half is not zeroed.
    bool create(VulkanContext const& context, std::uint32_t count, Flags<unsigned char> flags);
    // Both halves; owners release before re-creating with a new count.
    void release() noexcept;

    VulkanContext const* context = nullptr;
    BufferHostMapped<T> host;
    BufferDevice<T> device;
    std::uint32_t count = 0;
    Flags<unsigned char> flags;
    std::uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
};

// A plain buffer record of the raster preview: free() destroys the buffer,
// then frees the memory, each when present; destruction releases nothing.
class VulkanBuffer {
public:
    void free(VulkanDevice const& device) noexcept;

    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

// An image record of the raster preview on the context it was made on.
class VulkanTexture {
public:
    // The view, the image, the sampler when there is one, then the memory.
    void free() noexcept;

    VulkanContext const* context = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

} // namespace tq::quelt::vulkan
