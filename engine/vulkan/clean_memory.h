#pragma once

// The program that zeroes GPU buffers: one kernel over the words of the
// buffer it is given.
//
// Threads: made, run and freed on the solver's thread.

#include "engine/vulkan/kernel.h"
#include "engine/vulkan/vulkan_buffers.h"

#include <cstdint>
#include <memory>

namespace tq::quelt::programVK {

class CleanMemory {
public:
    explicit CleanMemory(vulkan::VulkanContext const& context) noexcept : m_context(&context) {}
    CleanMemory(CleanMemory const&) = delete;
    CleanMemory& operator=(CleanMemory const&) = delete;
    ~CleanMemory() { free(); }

    // The kernel with its one binding; false, with nothing kept, when a step
    // fails or memory runs out.
    bool create();
    void free() noexcept { kernel.reset(); }

    // Zeroes the device half of buffer, all its words; with wait, returns
    // once that ran. False, with a warning, when the program was not made or
    // the dispatch fails.
    template <class T>
    bool clear(vulkan::VulkanStagingBuffer<T> const& buffer, bool wait = true)
    {
        static_assert(sizeof(T) % sizeof(std::uint32_t) == 0, "the kernel zeroes whole words");
        std::uint64_t const words = std::uint64_t(buffer.count) * (sizeof(T) / sizeof(std::uint32_t));
        return made() && kernel->buffers(buffer) && dispatch(words, wait);
    }

    std::unique_ptr<vulkan::Kernel> kernel;

private:
    // Whether there is a kernel; warns when not.
    bool made() const;
    bool dispatch(std::uint64_t words, bool wait);

    vulkan::VulkanContext const* m_context;
};

} // namespace tq::quelt::programVK
