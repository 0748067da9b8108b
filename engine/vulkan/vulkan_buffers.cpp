// Creation, filling and release of the compute layer's buffers.

#include "engine/vulkan/vulkan_buffers.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"
#include "quelt_sdk/vulkan/vulkan_hpp.h"

#include <atomic>
#include <cstring>

namespace tq::quelt::vulkan {

namespace {

// Bits of the flags a buffer is made from.
constexpr unsigned char kFlagTransferDestination = 1;
constexpr unsigned char kFlagTransferDestinationToo = 2;
// Makes the buffer both source and destination of copies, but is looked at only when the test for
// the two bits above fails.
constexpr unsigned char kFlagTransferBoth = 4;
constexpr unsigned char kFlagUniform = 16;

// The host reads results back at cache speed; coherent memory needs no
// flushes around the copies.
constexpr std::uint32_t kHostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                      VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
// Leaves out the cached bit of kHostMemory, since the host writes this memory and does not read it
// back here. Coherence makes those writes visible without a flush.
constexpr std::uint32_t kUniformMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Given to createMapped directly, so a uniform buffer does not get the storage usage that
// bufferUsageFromFlags adds.
constexpr std::uint32_t kUniformUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Both counters change only next to a successful creation or a destruction. They are plain tallies
// that order no other memory, so relaxed access is enough.
std::atomic<std::int64_t> g_liveBuffers{0};
std::atomic<std::int64_t> g_liveMemory{0};

} // namespace

// Storage usage is always present and the flags add to it. A value of 4 gives storage, transfer
// source and transfer destination; 16 gives storage and uniform.
std::uint32_t bufferUsageFromFlags(Flags<unsigned char> flags) noexcept
{
    std::uint32_t usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags.has(kFlagUniform))
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (flags.has(kFlagTransferDestination | kFlagTransferDestinationToo))
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    else if (flags.has(kFlagTransferBoth))
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    return usage;
}

std::int64_t liveBufferCount() noexcept
{
    return g_liveBuffers.load(std::memory_order_relaxed);
}

// Can be lower than liveBufferCount for a while: if the allocation fails after the buffer was
// made, that buffer counts until release.
std::int64_t liveMemoryCount() noexcept
{
    return g_liveMemory.load(std::memory_order_relaxed);
}

// ---- VulkanBufferT ------------------------------------------------------------

template <class T>
bool VulkanBufferT<T>::createVK(VulkanDevice const& device, std::uint64_t size, std::uint32_t usageBits,
                                std::uint32_t memoryBits)
{
    // Handles of an earlier creation would otherwise be lost.
    release();
    usage = usageBits;
    memoryFlags = memoryBits;
    // Vulkan has no empty buffer.
    if (size == 0 || device.logicalDevice == VK_NULL_HANDLE) {
        // No Vulkan call has failed at this point; the fixed error code only sends the message
        // through the usual warning.
        VkUtils::CheckError(VK_ERROR_INITIALIZATION_FAILED, "Unable to create GPU buffer.");
        return false;
    }
    // Set before any handle exists, because release() needs the owner to destroy what a later
    // failing step leaves behind.
    m_owner = &device;
    vk::raii::DeviceDispatcher const& f = device.functions();

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer made = VK_NULL_HANDLE;
    if (!VkUtils::CheckError(f.vkCreateBuffer(device.logicalDevice, &info, nullptr, &made),
                             "Unable to create GPU buffer."))
        return false;
    // The member is set and counted only after success, so release() destroys and subtracts
    // exactly what was added.
    buffer = made;
    g_liveBuffers.fetch_add(1, std::memory_order_relaxed);

    VkMemoryRequirements requirements{};
    f.vkGetBufferMemoryRequirements(device.logicalDevice, buffer, &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's requirement can be larger than the size asked for, so the allocation must use
    // it and not size.
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = device.getMemoryType(requirements.memoryTypeBits, memoryFlags);
    alignment = requirements.alignment;
    VkDeviceMemory block = VK_NULL_HANDLE;
    // The buffer stays in place when this fails. createMapped and VulkanStagingBuffer::create call
    // release() on a false result, and a new caller has to do the same.
    if (!VkUtils::CheckError(f.vkAllocateMemory(device.logicalDevice, &allocate, nullptr, &block),
                             "Unable to allocate enough GPU memory."))
        return false;
    memory = block;
    g_liveMemory.fetch_add(1, std::memory_order_relaxed);

    // Covers the buffer from offset 0 to its end, so kernels bind it whole.
    descriptor = VkDescriptorBufferInfo{buffer, 0, VK_WHOLE_SIZE};
    // Memory has to be bound before the device uses the buffer. count and context are not set
    // here; that is left to the callers once their own steps succeed.
    return f.vkBindBufferMemory(device.logicalDevice, buffer, memory, 0) == VK_SUCCESS;
}

// Can be called repeatedly, since the handles are null after the first time. The device is kept as
// a plain pointer and must outlive the buffer, and Vulkan requires that no pending work still uses
// it.
template <class T>
void VulkanBufferT<T>::release() noexcept
{
    if (m_owner != nullptr && m_owner->logicalDevice != VK_NULL_HANDLE) {
        vk::raii::DeviceDispatcher const& f = m_owner->functions();
        // The buffer is destroyed before the memory bound to it is freed.
        if (buffer != VK_NULL_HANDLE) {
            f.vkDestroyBuffer(m_owner->logicalDevice, buffer, nullptr);
            g_liveBuffers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (memory != VK_NULL_HANDLE) {
            f.vkFreeMemory(m_owner->logicalDevice, memory, nullptr);
            g_liveMemory.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    descriptor = VkDescriptorBufferInfo{};
    count = 0;
    context = nullptr;
    m_owner = nullptr;
}

// ---- BufferDevice -------------------------------------------------------------

template <class T>
bool BufferDevice<T>::fillSlow(T value) const
{
    // context is set only at the end of a successful create, so this also turns away a buffer made
    // by createVK alone.
    if (this->context == nullptr || this->buffer == VK_NULL_HANDLE) {
        logWarning("Cannot fill a GPU buffer that was not made on a device.");
        return false;
    }
    VulkanContext const& ctx = *this->context;
    // Device-local memory need not be visible to the host, so the values are written to a
    // temporary mapped buffer of the same count and copied over on the GPU.
    BufferHostMapped<T> source;
    if (!source.create(ctx, this->count, kStagingFlags))
        return false;
    for (std::uint32_t i = 0; i < this->count; ++i)
        source.mapped[i] = value;
    // The copy drains the queue before it returns true, so on success the temporary buffer is no
    // longer in use when it goes out of scope.
    return VkUtils::CopyBuffer(ctx.device, source.buffer, this->buffer, std::uint64_t(this->count) * sizeof(T),
                               ctx.device.commandPool, ctx.computeQueue, true);
}

// ---- BufferHostMapped and BufferUniform ---------------------------------------

template <class T>
bool BufferHostMapped<T>::create(VulkanContext const& context, std::uint32_t count, Flags<unsigned char> flags)
{
    return createMapped(context, count, bufferUsageFromFlags(flags), kHostMemory);
}

// Makes the buffer and maps it whole for its entire life, until release(). A failure at either
// step ends in the release below, so the object is then empty and not half made.
template <class T>
bool BufferHostMapped<T>::createMapped(VulkanContext const& context, std::uint32_t count, std::uint32_t usageBits,
                                       std::uint32_t memoryBits)
{
    release();
    if (this->createVK(context.device, std::uint64_t(count) * sizeof(T), usageBits, memoryBits)) {
        void* address = nullptr;
        if (VkUtils::CheckError(context.device.functions().vkMapMemory(context.device.logicalDevice, this->memory, 0,
                                                                        VK_WHOLE_SIZE, 0, &address),
                                "Failed to map buffer!")) {
            // Set only once the mapping has succeeded, as release() takes context and mapped as
            // the sign that there is something to unmap.
            this->count = count;
            this->context = &context;
            mapped = static_cast<T*>(address);
            return true;
        }
    }
    release();
    return false;
}

// Unmaps before handing over to the base class, which frees the memory and clears the very handle
// and context the unmapping needs.
template <class T>
void BufferHostMapped<T>::release() noexcept
{
    if (mapped != nullptr && this->memory != VK_NULL_HANDLE && this->context != nullptr)
        this->context->device.functions().vkUnmapMemory(this->context->device.logicalDevice, this->memory);
    mapped = nullptr;
    VulkanBufferT<T>::release();
}

bool BufferUniform::create(VulkanContext const& context)
{
    if (!createMapped(context, kCount, kUniformUsage, kUniformMemory))
        return false;
    // Zeroes the whole buffer, so a kernel run before any weights are set reads zeros.
    std::memset(static_cast<void*>(mapped), 0, kCount * sizeof(float4));
    return true;
}

// ---- VulkanStagingBuffer ------------------------------------------------------

template <class T>
bool VulkanStagingBuffer<T>::create(VulkanContext const& ctx, std::uint32_t elements, Flags<unsigned char> bits)
{
    // Makes a host and a device buffer of equal size and usage, so that either can be copied whole
    // into the other.
    context = &ctx;
    count = elements;
    flags = bits;
    // A failed host buffer has already released itself, and the device half is not attempted.
    if (!host.create(ctx, elements, bits))
        return false;
    if (!device.createVK(ctx.device, std::uint64_t(elements) * sizeof(T), bufferUsageFromFlags(bits),
                         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
        // Only the device half is dropped here. The host half stays until release(), which
        // QsiGenerateImage::create reaches through free().
        device.release();
        return false;
    }
    // createVK leaves these two unset, and fillSlow refuses to work without the context.
    device.count = elements;
    device.context = &ctx;
    return true;
}

// Resetting count makes a byte size computed from it 0; context and flags keep their values.
template <class T>
void VulkanStagingBuffer<T>::release() noexcept
{
    device.release();
    host.release();
    count = 0;
}

// The template bodies are defined in this source file, so other files can link only against the
// element types listed here. A new type needs its own line for each class it uses.
template class VulkanBufferT<float>;
template class VulkanBufferT<unsigned int>;
template class VulkanBufferT<float4>;
template class BufferDevice<float>;
template class BufferDevice<unsigned int>;
template class BufferDevice<float4>;
template class BufferHostMapped<float>;
template class BufferHostMapped<unsigned int>;
template class BufferHostMapped<float4>;
template class VulkanStagingBuffer<float>;
template class VulkanStagingBuffer<unsigned int>;
template class VulkanStagingBuffer<float4>;

} // namespace tq::quelt::vulkan
