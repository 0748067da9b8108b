#pragma once

// 32-bit atomic operations on plain words that live inside engine records
// (job-share slots, running-worker counts). The words stay plain uint32_t so
// the records keep their layout and can be copied while no thread shares
// them; every shared access goes through these functions, all sequentially
// consistent, so a word used here must never be read or written directly
// while another thread may touch it.

#include <atomic>
#include <cstdint>

namespace tq::quelt {

struct Atomic {
    static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

    // Adds d and returns the new value.
    static std::uint32_t Add(std::uint32_t& v, std::uint32_t d) noexcept
    {
        return std::atomic_ref<std::uint32_t>(v).fetch_add(d) + d;
    }

    // A full fence, then the value.
    static std::uint32_t Get(std::uint32_t& v) noexcept
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return std::atomic_ref<std::uint32_t>(v).load();
    }

    // Stores x and returns the previous value.
    static std::uint32_t Set(std::uint32_t& v, std::uint32_t x) noexcept
    {
        return std::atomic_ref<std::uint32_t>(v).exchange(x);
    }

    // Stores desired when v holds expected; whether it did.
    static bool CompareAndSwap(std::uint32_t& v, std::uint32_t expected, std::uint32_t desired) noexcept
    {
        return std::atomic_ref<std::uint32_t>(v).compare_exchange_strong(expected, desired);
    }
};

} // namespace tq::quelt
