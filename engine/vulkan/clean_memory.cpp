// The buffer-zeroing program.

#include "engine/vulkan/clean_memory.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/kernel_params.h"
#include "engine/vulkan/kernels.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace tq::quelt::programVK {

namespace {

constexpr std::uint32_t kGroupSize = 128;

} // namespace

bool CleanMemory::create()
{
    // An existing kernel goes first, so a failed second call leaves none behind rather than the
    // old one.
    free();
    try {
        vulkan::Kernel::Grid grid;
        grid.localSize1d = kGroupSize;
        grid.dimensions = 1;
        auto made = std::make_unique<vulkan::Kernel>(*m_context, grid, vkk_memory_zero_4bytes(),
                                                     std::uint32_t(sizeof(vulkan::KernelMemoryZeroParams)));
        // The binding is listed before createDescriptors, which works from that list.
        made->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, 0);
        if (!made->createDescriptors())
            return false;
        // Until this move the kernel is a local: a failing step destroys it and the member stays
        // null, which is what made() tests.
        kernel = std::move(made);
        return true;
    } catch (std::bad_alloc const&) {
        logWarning("Out of memory while making the buffer-zeroing program.");
    } catch (std::runtime_error const& e) {
        logWarning("%s", e.what());
    }
    return false;
}

bool CleanMemory::made() const
{
    if (kernel)
        return true;
    logWarning("The buffer-zeroing program was not made.");
    return false;
}

// Needs a kernel with its buffer bound; clear() sees to both before it calls this.
bool CleanMemory::dispatch(std::uint64_t words, bool wait)
{
    // Grid size and push constant carry the count in 32 bits: 4294967296 words would turn into 0
    // in the casts below.
    if (words > std::numeric_limits<std::uint32_t>::max()) {
        logWarning("A buffer of %llu words is too long to zero in one dispatch.", (unsigned long long)words);
        return false;
    }
    vulkan::Kernel::Invocation invocation;
    invocation.size1d = std::uint32_t(words);
    invocation.dimensions = 1;
    return kernel->buildCommandBuffer(invocation, vulkan::KernelMemoryZeroParams{std::uint32_t(words)}) &&
           kernel->execute(wait);
}

} // namespace tq::quelt::programVK
