#pragma once

// The definitions of the old-style pool templates, for the sources that
// instantiate them for a worker type: thread_pool_old.cpp for the plain image
// worker, and each integrator for its own worker records. Included by
// sources only.

#include "engine/threads/thread_pool_old.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "engine/threads/atomic.h"
#include "engine/threads/spin.h"
#include "engine/util/logdev.h"

#include <system_error>
#include <thread>

namespace tq::quelt {

namespace pool_old_detail {

constexpr std::uint32_t kNoSlot = ThreadOld::kNoSlot;

// The smallest power of two not below n (1 for 0 and 1).
inline std::uint32_t ringSizeFor(std::uint32_t n)
{
    std::uint32_t v = n == 0 ? 0 : n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// A worker reads its own share slot before every pixel: one plain load on the
// common path, with acquire so that a request seen is a request made.
inline std::uint32_t shareSlotOf(ThreadOld& worker) noexcept
{
    return std::atomic_ref<std::uint32_t>(worker.shareSlot).load(std::memory_order_acquire);
}

inline std::uint32_t fpuErrorsOf(ThreadOld const& worker) noexcept
{
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(worker.fpuErrors))
        .load(std::memory_order_relaxed);
}

inline std::uint32_t sharedSlotOf(ThreadOld const& worker) noexcept
{
    return Atomic::Get(const_cast<std::uint32_t&>(worker.shareSlot));
}

inline bool takesNoJob(ThreadOld const& worker) noexcept
{
    return worker.quit.load(std::memory_order_acquire) || fpuErrorsOf(worker) > kMaxFpuErrorsOld;
}

// Pauses a waiter takes before it blocks: about one cheap pixel's time, so
// that an answer coming from a worker on a processor of its own is caught
// without a sleep, while a worker that was preempted does not keep the
// waiters spinning on processors it needs.
constexpr std::uint32_t kSpinsBeforeBlocking = 256;

// Waits until another thread has moved `slot` away from `value`.
inline void waitWhileSlotHolds(std::uint32_t& slot, std::uint32_t value) noexcept
{
    std::atomic_ref<std::uint32_t> const ref(slot);
    for (std::uint32_t spins = 0; spins < kSpinsBeforeBlocking; ++spins) {
        if (ref.load(std::memory_order_seq_cst) != value)
            return;
        cpuRelax();
    }
    while (ref.load(std::memory_order_seq_cst) == value)
        ref.wait(value, std::memory_order_seq_cst);
}

// Sets a worker's share slot and wakes the workers blocked on it when it
// held a request (another worker's index): they wait for exactly that to end.
inline void setSlotAndWake(std::uint32_t& slot, std::uint32_t value, std::uint32_t owner) noexcept
{
    std::uint32_t const before = Atomic::Set(slot, value);
    if (before != kNoSlot && before != owner && before != value)
        std::atomic_ref<std::uint32_t>(slot).notify_all();
}

} // namespace pool_old_detail

using namespace pool_old_detail;

// ---- ThreadPoolOld: set-up and tear-down -------------------------------------------------

template <class T>
ThreadPoolOld<T>::~ThreadPoolOld()
{
    free();
}

template <class T>
bool ThreadPoolOld<T>::allocate(unsigned int n)
{
    std::uint32_t const ringSize = ringSizeFor(n);
    if (!workers.create(n) || !idleRing.create(ringSize)) {
        workers.free();
        idleRing.free();
        logError("Cannot allocate an image thread pool of %u workers.", n);
        return false;
    }
    for (unsigned int i = 0; i < n; ++i)
        workers[i].index = i;
    ringMask = ringSize - 1;
    ringHead.store(0, std::memory_order_relaxed);
    ringTail.store(0, std::memory_order_relaxed);
    // Posts of the previous workers that nobody took.
    while (managerSemaphore.waitFor(0)) {
    }
    return true;
}

template <class T>
bool ThreadPoolOld<T>::create(unsigned int n, unsigned int sleepMilliseconds)
{
    join();
    workers.free();
    idleRing.free();
    sleepInterval = sleepMilliseconds;
    return allocate(n);
}

template <class T>
bool ThreadPoolOld<T>::start(bool run)
{
    if (!started) {
        unsigned int const n = count();
        for (unsigned int i = 0; i < n; ++i)
            idleRing[i] = i;
        ringHead.store(0, std::memory_order_relaxed);
        ringTail.store(n, std::memory_order_release);
        bool const pin = os::shouldSetThreadAffinity(n);
        for (unsigned int i = 0; i < n; ++i) {
            T& worker = workers[i];
            // A pool joined before starts again with working workers.
            worker.quit.store(false, std::memory_order_relaxed);
            worker.state.store(ThreadOld::kWorking, std::memory_order_relaxed);
            try {
                if (i == failThreadStartAt)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                worker.thread = std::thread(&ThreadPoolOld::startThread, this, i);
            } catch (std::system_error const& e) {
                logError("Cannot start image worker thread %u of %u: %s", i + 1, n, e.what());
                abandonStart(i);
                return false;
            }
            if (pin)
                os::setThreadAffinity(worker.thread, i);
        }
        started = true;
    }
    if (run)
        return runAllThreads(true);
    return true;
}

template <class T>
void ThreadPoolOld<T>::abandonStart(unsigned int running)
{
    // The running workers wait for their first job: a last hand-over with
    // quit set sends each through the ring and out of its loop.
    for (unsigned int i = 0; i < running; ++i)
        workers[i].quit.store(true, std::memory_order_release);
    for (unsigned int i = 0; i < running; ++i)
        handOver(workers[i]);
    joinThreads();
    unsigned int const n = count();
    workers.free();
    idleRing.free();
    (void)allocate(n);
}

template <class T>
bool ThreadPoolOld<T>::join()
{
    if (started) {
        while (idleCount() != count())
            (void)sleepManager();
        waitAllWaiting();
        setQuit();
        runAllThreads(true);
        started = false;
    }
    joinThreads();
    return !anyFailed();
}

template <class T>
void ThreadPoolOld<T>::free()
{
    if (started) {
        waitRunningThreads();
        setQuit();
        runAllThreads(true);
        started = false;
    }
    joinThreads();
    workers.free();
    idleRing.free();
    ringMask = 0;
}

template <class T>
void ThreadPoolOld<T>::setQuit()
{
    for (T& worker : workers)
        worker.quit.store(true, std::memory_order_release);
}

template <class T>
void ThreadPoolOld<T>::joinThreads()
{
    for (T& worker : workers)
        worker.joinInternal();
}

// ---- ThreadPoolOld: the manager ---------------------------------------------------------

template <class T>
void ThreadPoolOld<T>::lockRing()
{
    SpinWait spin;
    while (ringLock.test_and_set(std::memory_order_acquire))
        spin.pause();
}

template <class T>
void ThreadPoolOld<T>::unlockRing()
{
    ringLock.clear(std::memory_order_release);
}

template <class T>
std::uint32_t ThreadPoolOld<T>::idleCount()
{
    lockRing();
    std::uint32_t const idle =
        ringTail.load(std::memory_order_acquire) - ringHead.load(std::memory_order_acquire);
    unlockRing();
    return idle;
}

template <class T>
bool ThreadPoolOld<T>::anyFailed() const
{
    for (T const& worker : workers) {
        if (worker.failed.load(std::memory_order_acquire))
            return true;
    }
    return false;
}

template <class T>
void ThreadPoolOld<T>::waitAllWaiting()
{
    // A worker is in the ring before it is back on its semaphore; the
    // stretch between is a few instructions.
    for (T& worker : workers) {
        SpinWait spin;
        while (worker.state.load(std::memory_order_acquire) != ThreadOld::kWaiting)
            spin.pause();
    }
}

template <class T>
void ThreadPoolOld<T>::handOver(T& worker)
{
    // The worker is in the ring, so it is waiting or about to: the hand-over
    // waits for it to be on its semaphore.
    SpinWait spin;
    for (;;) {
        std::uint32_t expected = ThreadOld::kWaiting;
        if (worker.state.compare_exchange_weak(expected, ThreadOld::kHandedOver, std::memory_order_acq_rel))
            break;
        spin.pause();
    }
    worker.semaphore.post();
}

template <class T>
bool ThreadPoolOld<T>::runAllThreads(bool wait)
{
    // Workers that come back during this hand-over stay in the ring.
    std::uint32_t const last = ringTail.load(std::memory_order_acquire);
    for (;;) {
        lockRing();
        std::uint32_t const head = ringHead.load(std::memory_order_relaxed);
        if (head == last) {
            unlockRing();
            break;
        }
        Index const i = idleRing[head & ringMask];
        ringHead.store(head + 1, std::memory_order_release);
        unlockRing();

        handOver(workers[i]);
    }
    if (wait)
        return waitRunningThreads();
    return true;
}

template <class T>
bool ThreadPoolOld<T>::waitRunningThreads()
{
    SpinWait spin;
    while (idleCount() != count()) {
        for (;;) {
            bool const returned = managerSemaphore.waitFor(sleepInterval);
            onManagerWakeUp();
            if (returned)
                break;
            // A zero interval only tries: the wait is then a spin.
            if (sleepInterval == 0)
                spin.pause();
            if (anyFailed())
                break;
        }
    }
    waitAllWaiting();
    // Every worker posted before it went back to its semaphore, and none can
    // post again before the next hand-over: the posts not taken above are
    // all in, and dropping them keeps the next wait from spinning through them.
    while (managerSemaphore.waitFor(0)) {
    }
    return !anyFailed();
}

template <class T>
bool ThreadPoolOld<T>::sleepManager()
{
    SpinWait spin;
    for (;;) {
        bool const returned = managerSemaphore.waitFor(sleepInterval);
        onManagerWakeUp();
        if (returned)
            return true;
        if (anyFailed())
            return false;
        if (sleepInterval == 0)
            spin.pause();
    }
}

// ---- ThreadPoolOld: the workers ---------------------------------------------------------

template <class T>
void ThreadPoolOld<T>::startThread(Index i)
{
    ThreadOld::enableExceptions();
    T& worker = workers[i];
    for (;;) {
        // A worker that skipped its job comes back here too: it returned to
        // the ring once for that hand-over and waits for the next one.
        worker.state.store(ThreadOld::kWaiting, std::memory_order_release);
        worker.semaphore.wait();
        if (!takesNoJob(worker)) {
            worker.state.store(ThreadOld::kWorking, std::memory_order_relaxed);
            do {
                setSlotAndWake(worker.shareSlot, kNoSlot, i);
                onStartThread(worker);
                // A request that came after the job's last pixel ends here.
                setSlotAndWake(worker.shareSlot, i, i);
            } while (onSplitJobFromOtherThread(i) || onThreadLookingForMoreJobBeforeSleep(worker));
        }
        lockRing();
        std::uint32_t const tail = ringTail.load(std::memory_order_relaxed);
        idleRing[tail & ringMask] = i;
        ringTail.store(tail + 1, std::memory_order_release);
        unlockRing();
        onThreadSlept(worker);
        managerSemaphore.post();
        if (worker.quit.load(std::memory_order_acquire)) {
            worker.state.store(ThreadOld::kWaiting, std::memory_order_release);
            return;
        }
    }
}

template <class T>
void ThreadPoolOld<T>::onSplitJobIfRequested(T& worker)
{
    if (shareSlotOf(worker) != kNoSlot)
        setSlotAndWake(worker.shareSlot, kNoSlot, worker.index);
}

// ---- ThreadPoolImageOld -----------------------------------------------------------------

template <class T>
void ThreadPoolImageOld<T>::onSplitJobIfRequested(T& worker)
{
    std::uint32_t const asking = shareSlotOf(worker);
    if (asking == kNoSlot)
        return;
    if (asking == worker.index || asking >= this->count()) {
        recordRuntimeAssert("unknown error");
    } else {
        T& taker = this->workers[asking];
        // The taker reads its new job once its own slot names this worker
        // and this worker's slot has left the taker's index, in that order.
        if (worker.splitJobWithThread(taker))
            Atomic::Set(taker.shareSlot, worker.index);
    }
    setSlotAndWake(worker.shareSlot, kNoSlot, worker.index);
}

template <class T>
bool ThreadPoolImageOld<T>::onSplitJobFromOtherThread(Index i)
{
    T& self = this->workers[i];
    if (self.passes.load(std::memory_order_relaxed) != 0)
        return false;
    Asked asked;
    Index k = search(&asked);
    for (;;) {
        if (k == kNone) {
            // Workers that another idle worker is asking right now may still
            // have work to give after their answer; leaving now would leave
            // it to fewer workers for the rest of the run. The wait blocks,
            // so that waiters take no processor from the workers with work.
            if (asked.worker == kNone)
                return false;
            waitWhileSlotHolds(this->workers[asked.worker].shareSlot, asked.slot);
            k = search(&asked);
            continue;
        }
        if (k == i) {
            // The search never offers a worker its own job (its slot holds its
            // own index); should it, the worker gives up instead of asking itself.
            recordRuntimeAssert("unknown error");
            return false;
        }
        T& busy = this->workers[k];
        if (Atomic::CompareAndSwap(busy.shareSlot, kNoSlot, i)) {
            // Until k answers, before its next pixel or when its job ends.
            waitWhileSlotHolds(busy.shareSlot, i);
            if (Atomic::CompareAndSwap(self.shareSlot, k, kNoSlot)) {
                // Others may wait on this slot, seen holding k's index.
                std::atomic_ref<std::uint32_t>(self.shareSlot).notify_all();
                return true;
            }
        }
        k = search(&asked);
    }
}

template <class T>
typename ThreadPoolImageOld<T>::Index ThreadPoolImageOld<T>::searchAvailableJobFromOtherThread(Index /*i*/) const
{
    return search(nullptr);
}

template <class T>
typename ThreadPoolImageOld<T>::Index ThreadPoolImageOld<T>::search(Asked* asked) const
{
    Index found = kNone;
    if (asked != nullptr)
        *asked = Asked{};
    unsigned int const n = this->count();
    for (unsigned int j = 0; j < n; ++j) {
        T const& worker = this->workers[j];
        if (takesNoJob(worker))
            continue;
        std::uint32_t const slot = sharedSlotOf(worker);
        if (slot != kNoSlot) {
            // Its own index: idle. Another's: a request is pending.
            if (asked != nullptr && slot != j && worker.passes.load(std::memory_order_acquire) != 0)
                *asked = Asked{j, slot};
            continue;
        }
        ThreadImageOld::View const job = worker.view();
        if (job.passes == 0)
            continue;
        std::uint32_t const rows = job.end.y - job.current.y; // the current row counts
        if (job.passes == 1) {
            // The cases the split refuses.
            if (job.size.x < 4)
                continue;
            std::uint32_t const mid = (job.start.x + job.end.x) / 2;
            if (rows <= 1 && rows <= job.size.x && job.current.x >= mid)
                continue;
        }
        std::uint64_t const work =
            (std::uint64_t(rows) + std::uint64_t(job.passes - 1) * job.size.y) * job.size.x +
            (job.end.x - job.current.x);
        if (work >= kMinSplitWork)
            found = j;
    }
    return found;
}

} // namespace tq::quelt
