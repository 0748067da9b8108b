#pragma once

// Counts the allocations made through the global operator new, so a
// benchmark can fail a run whose timed loop allocates. It replaces the
// global operators: include it from exactly one source of one benchmark.

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<long> g_allocations{0};
// The same count for the calling thread alone, for a benchmark run on
// several threads: the others' start-up and reporting stay out of it.
inline thread_local long t_allocations = 0;

inline long allocations() noexcept
{
    return g_allocations.load(std::memory_order_relaxed);
}

inline long threadAllocations() noexcept
{
    return t_allocations;
}

} // namespace bench

// Kept out of line so the compiler never pairs a visible malloc with a
// visible free across the replacement.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++bench::t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
