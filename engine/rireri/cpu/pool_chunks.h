#pragma once

// Work between two iterations, spread over the solver's region pool in small
// chunks that the workers take from a shared counter. With one equal share
// per worker a step ends with the slowest: on a loaded machine the first
// worker of the noise evaluation finished after 12 ms and the last after
// 50, while every path thread slept. With chunks the others take what a
// slow worker has not started, and the step ends at most one chunk after the
// last worker becomes free.

#include "engine/threads/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tq::quelt::rireri::cpu {

// Chunks per worker: enough that the tail of a step is short, few enough
// that taking one costs nothing next to its work.
inline constexpr std::uint32_t kChunksPerWorker = 32;

// The chunk length for `length` elements over `workers` workers: at least
// `minimum` elements and at most all of them.
constexpr std::uint32_t chunkLength(std::uint32_t length, std::uint32_t workers, std::uint32_t minimum) noexcept
{
    std::uint64_t const parts = std::uint64_t(std::max<std::uint32_t>(workers, 1u)) * kChunksPerWorker;
    std::uint64_t const even = (std::uint64_t(length) + parts - 1) / parts;
    std::uint64_t const lowest = std::max<std::uint32_t>(minimum, 1u);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(even, lowest), std::max<std::uint32_t>(length, 1u)));
}

// Calls job(worker, begin, end) for consecutive chunks that cover [0,
// length), each once, on the pool's workers, and returns when all are done.
// Which worker takes which chunk is not fixed: a job must not depend on it.
// A pool without workers, when none can be started, leaves the whole range
// to the caller as worker 0.
template <class Job>
void runChunks(ThreadRegionPoolT<ThreadRegion>& pool, std::uint32_t length, std::uint32_t minimumChunk, Job&& job)
{
    if (length == 0)
        return;
    if (pool.threadCount == 0 && !pool.create(0, false)) {
        job(0u, std::uint32_t(0), length);
        return;
    }
    std::uint32_t const chunk = chunkLength(length, pool.threadCount, minimumChunk);
    std::uint32_t const chunks = static_cast<std::uint32_t>((std::uint64_t(length) + chunk - 1) / chunk);
    std::atomic<std::uint32_t> next{0};
    pool.run(
        [&](ThreadRegion& worker) {
            for (;;) {
                std::uint32_t const c = next.fetch_add(1, std::memory_order_relaxed);
                if (c >= chunks)
                    return;
                std::uint32_t const begin = c * chunk;
                std::uint32_t const end =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(begin) + chunk, length));
                job(worker.index, begin, end);
            }
        },
        std::min(pool.threadCount, chunks));
}

} // namespace tq::quelt::rireri::cpu
