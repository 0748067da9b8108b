#include "engine/threads/types.h"

#include "engine/util/logdev.h"

#include <limits>

namespace tq::quelt {

// ---- Semaphore -----------------------------------------------------------------------

void Semaphore::post()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    condition.notify_one();
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return count != 0; });
    --count;
}

// ---- Thread --------------------------------------------------------------------------

Thread::~Thread()
{
    // A worker still running here would make std::thread end the process; a
    // join that throws does the same, deliberately.
    if (thread.joinable())
        thread.join();
}

bool Thread::sleep()
{
    // A worker outside any pool has nobody to report to or to wake it.
    if (pool == nullptr || pool->quit.load())
        return false;
    // The worker that takes the count from 1 to 0 is the only one to see 1,
    // so the run's completion is posted exactly once.
    if (pool->pending.fetch_sub(1) == 1)
        pool->done.post();
    wake.wait();
    return !pool->quit.load();
}

bool Thread::setName(String /*name*/)
{
    return !util::devMode();
}

// ---- Shares --------------------------------------------------------------------------

bool ThreadVector::setLengthRange(unsigned int length, unsigned int threads)
{
    std::uint32_t const i = index;
    if (threads == 0 || i >= threads) {
        current = end = length;
        return false;
    }
    if (length < threads) {
        if (i < length) {
            current = i;
            end = i + 1;
            return true;
        }
        current = end = length;
        return false;
    }
    // The first r workers take q + 1 elements, the others q, counted from the end.
    std::uint64_t const q = length / threads;
    std::uint64_t const r = length % threads;
    if (i < r) {
        current = static_cast<std::uint32_t>(i * (q + 1));
        end = static_cast<std::uint32_t>(current + q + 1);
    } else {
        std::uint64_t const after = (threads - 1 - i) * q;
        current = static_cast<std::uint32_t>(length - after - q);
        end = static_cast<std::uint32_t>(length - after);
    }
    return true;
}

bool ThreadRegion::setRegion(uint2 origin, uint2 size, unsigned int threads, bool byRows)
{
    this->byRows = byRows;
    regionX0 = origin.x;
    regionX1 = origin.x + size.x;
    if (byRows) {
        bool const has = setLengthRange(size.y, threads);
        regionY0 = current;
        regionY1 = end;
        current = end = 0;
        x = origin.x;
        y = regionY0;
        return has;
    }
    regionY0 = origin.y;
    regionY1 = origin.y + size.y;
    // A region of 2^32 pixels or more cannot be counted in a 32-bit share;
    // every worker then gets nothing rather than a wrapped count.
    std::uint64_t const pixels = std::uint64_t(size.x) * size.y;
    bool const fits = pixels <= std::numeric_limits<std::uint32_t>::max();
    bool const has = setLengthRange(fits ? static_cast<std::uint32_t>(pixels) : 0, threads);
    if (size.x == 0) {
        x = origin.x;
        y = origin.y;
    } else {
        x = origin.x + current % size.x;
        y = origin.y + current / size.x;
    }
    return has;
}

} // namespace tq::quelt
