#pragma once

// A standard-library allocator over the render side's raw blocks
// (impl::allocBlock): scratch of 256 KiB or more that is made anew for
// every render gets a mapping of its own and gives it back whole, instead of
// leaving the heap's arenas holding it after it was freed.

#include "core/containers/quelt_arrays.h"

#include <cstddef>
#include <new>

namespace tq::quelt {

template <class T>
struct BlockAllocator {
    using value_type = T;
    static_assert(alignof(T) <= impl::kRawAlignment);

    BlockAllocator() noexcept = default;
    template <class U>
    BlockAllocator(BlockAllocator<U> const&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (T* p = impl::allocRaw<T>(n))
            return p;
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { impl::freeRaw(p); }

    template <class U>
    bool operator==(BlockAllocator<U> const&) const noexcept
    {
        return true;
    }
};

} // namespace tq::quelt
