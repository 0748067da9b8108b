#include "engine/threads/types.h"

#include "engine/threads/spin.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tq::quelt {

// ---- Semaphore -----------------------------------------------------------------------

namespace {

using CountRef = std::atomic_ref<std::uint64_t>;

// How long wait() watches for a post before it blocks: longer than the gap
// between a pool's back-to-back runs and the wake-up of a blocked caller, short
// enough that idle workers give their processors back almost at once.
constexpr std::chrono::microseconds kSpinTime{50};

} // namespace

void Semaphore::post()
{
    std::lock_guard<std::mutex> lock(mutex);
    CountRef(count).fetch_add(1);
    condition.notify_one();
}

void Semaphore::spinForPost()
{
    auto const deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned int i = 1; CountRef(count).load(std::memory_order_acquire) == 0; ++i) {
        cpuRelax();
        // The clock is read only now and then: it costs more than a look at the count.
        if ((i & 63u) == 0 && std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

void Semaphore::wait()
{
    // A post seen while watching may still be taken by another waiter; the
    // locked wait below settles who gets it either way.
    spinForPost();
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return count != 0; });
    CountRef(count).fetch_sub(1);
}

bool Semaphore::waitFor(unsigned int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (count == 0 && milliseconds != 0) {
        // Waits for what is left of the time after each wake-up, so spurious
        // wake-ups neither end the wait early nor stretch it.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (count == 0 && condition.wait_until(lock, deadline) == std::cv_status::no_timeout) {
        }
    }
    // A post that lands together with the deadline still counts.
    if (count == 0)
        return false;
    CountRef(count).fetch_sub(1);
    return true;
}

// ---- Thread --------------------------------------------------------------------------

Thread::~Thread()
{
    joinInternal();
}

void Thread::joinInternal()
{
    // A worker still running at destruction would make std::thread end the
    // process; a join that throws does the same, deliberately (destructors
    // are noexcept).
    if (thread.joinable())
        thread.join();
}

bool Thread::sleep()
{
    // A worker outside any pool has nobody to report to or to wake it.
    if (pool == nullptr || pool->quit.load() || pool->leaving.load())
        return false;
    pool->finishPass();
    wake.wait();
    return !pool->quit.load() && !pool->leaving.load();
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
    placeAtCurrent();
    return has;
}

void ThreadRegion::placeAtCurrent()
{
    std::uint32_t const width = regionX1 - regionX0;
    if (width == 0) {
        x = regionX0;
        y = regionY0;
    } else {
        x = regionX0 + current % width;
        y = regionY0 + current / width;
    }
}

ThreadRegion::~ThreadRegion()
{
    joinInternal();
}

bool ThreadRegion::onShareJob(Thread& other, unsigned int minimum)
{
    auto* receiver = dynamic_cast<ThreadRegion*>(&other);
    if (receiver == nullptr || receiver == this || byRows)
        return false;
    std::uint32_t const remaining = end > current ? end - current : 0;
    if (remaining < std::max(minimum, 2u))
        return false;
    // Rounded up, so the giving worker keeps the middle element.
    auto const mid = static_cast<std::uint32_t>((std::uint64_t(current) + end + 1) / 2);
    receiver->current = mid;
    receiver->end = end;
    end = mid;
    placeAtCurrent();
    receiver->placeAtCurrent();
    return true;
}

} // namespace tq::quelt
