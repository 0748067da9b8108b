#pragma once

// The worker-thread family of the engine's pools: a counting semaphore, the
// state every pool shares with its workers, the worker base and its two
// refinements that carry a share of a one- or two-dimensional job.
//
// A pool owns a fixed set of workers that sleep on their own semaphore
// between jobs. The pool template builds on ThreadPoolState; the split of a
// job among the workers (setLengthRange, setRegion) and the worker's side of
// the sleep protocol (Thread::sleep) live here because every worker type and
// pool instance shares them.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/threads/atomic.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tq::quelt {

// A counting semaphore. Destroying it wakes nobody: a waiter must be gone first.
//
// Pool workers and the caller of a pool's run wait on semaphores that are
// usually posted again within microseconds (back-to-back runs), so wait()
// first watches the count for a short, bounded time before it blocks: a
// blocked waiter costs the poster a system call and itself a scheduler
// wake-up. Every change of `count` happens under `mutex`; the watching reads
// it without the lock, which is why all accesses go through atomic_ref.
class Semaphore {
public:
    // Adds one count and wakes one waiter.
    void post();
    // Blocks until a count is there and takes it.
    void wait();
    // Takes a count when one is there or arrives within `milliseconds` on the
    // steady clock; false when none did. With 0 it only tries, never blocks.
    bool waitFor(unsigned int milliseconds);

    std::mutex mutex;                  // guards count
    std::condition_variable condition; // signalled once per post
    std::uint64_t count = 0;           // posts not yet taken

private:
    // Returns when `count` is not 0, or after a short, bounded time.
    void spinForPost();
};

// What a pool shares with its workers. The pool template derives from it; a
// worker reaches it through its `pool` pointer.
class ThreadPoolState {
public:
    // The workers must leave their loops. Set from the pool's owner while
    // workers may be between passes of a long job, hence atomic.
    std::atomic<bool> quit{true};
    // The workers must leave the long job they are in but stay for the next
    // run (ThreadPool::leaveJob). Atomic for the same reason as `quit`.
    std::atomic<bool> leaving{false};
    // Woken workers of the current run that have not finished it yet.
    std::atomic<std::uint32_t> pending{0};
    // Posted once, by the worker that finishes the run last.
    Semaphore done;

    // A woken worker has finished its part of the run. The worker that takes
    // `pending` from 1 to 0 is the only one to see 1, so the run's completion
    // is posted exactly once.
    void finishPass()
    {
        if (pending.fetch_sub(1) == 1)
            done.post();
    }
};

// One worker of a pool. Pool workers are built in place by the pool and
// never copied or moved.
class Thread {
public:
    static constexpr std::uint32_t kNoJob = 0xFFFFFFFFu;

    Thread() = default;
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;
    // Joins the system thread when it still runs. A worker type that adds
    // fields its job reads joins in its own destructor too, before they go.
    virtual ~Thread();

    // Asks this worker to give part of its remaining share to `other`; a
    // worker without a splittable share gives nothing.
    virtual bool onShareJob(Thread& /*other*/, unsigned int /*minimum*/) { return false; }

    // Ends one pass of a long-running job: reports this worker idle (the last
    // idle worker of the run posts the pool's `done`) and waits for the next
    // wake-up. False when the pool is stopping, or wants its workers out of
    // the job (ThreadPool::leaveJob): the job must then return.
    // Called while the pool already stops, it returns false at once, since a
    // stopped pool posts no further wake-up.
    bool sleep();
    // Asking other workers for work is not supported by this worker type.
    bool requestJob() { return false; }
    // The system thread keeps its name; the result is false in developer mode
    // so developer builds can tell that the name was not applied.
    bool setName(String name);
    // Joins the system thread when it is joinable; nothing otherwise.
    void joinInternal();

    ThreadPoolState* pool = nullptr;
    std::uint32_t jobMarker = kNoJob;
    std::thread thread;
    Semaphore wake; // posted once per job hand-out, and once to make the worker leave
    std::uint32_t index = 0;
    std::uint32_t id = 0;
};

// A worker with a share [current, end) of a one-dimensional job.
class ThreadVector : public Thread {
public:
    // Gives this worker (by its index) its share of `length` elements split
    // over `threads` workers: the first length mod threads workers get one
    // element more, shares follow each other in index order. With fewer
    // elements than workers the first `length` workers get one each. False,
    // with an empty share, when this worker gets nothing.
    bool setLengthRange(unsigned int length, unsigned int threads);

    std::uint32_t current = 0;
    std::uint32_t end = 0;
};

// A worker with a share of a two-dimensional region. In pixel mode `current`
// counts pixels row by row inside the region and (x, y) is the pixel of
// `current`; in row mode current and end are 0 and the share is the band of
// rows regionY0 to regionY1, which the job walks itself.
class ThreadRegion : public ThreadVector {
public:
    ThreadRegion() = default;
    // Joins first: the worker's thread may still read the region fields.
    ~ThreadRegion() override;

    // Hands the upper half of the remaining pixels to `other` (another region
    // worker), keeping the lower half and the middle pixel: 3 remaining split
    // 2 + 1. Both workers' (x, y) follow their new `current`, each within its
    // own region. Refused in row mode, with fewer than max(minimum, 2) pixels
    // left, or when `other` is no region worker or this one.
    bool onShareJob(Thread& other, unsigned int minimum) override;

    // Gives this worker its share of the size.x x size.y region at origin,
    // split over `threads` workers by pixels (byRows false) or by whole rows.
    // Row numbers of row mode start at 0 whatever origin.y is, so row mode is
    // meant for regions at origin (0, 0). False when the share is empty.
    bool setRegion(uint2 origin, uint2 size, unsigned int threads, bool byRows);

    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t regionX0 = 0;
    std::uint32_t regionY0 = 0;
    std::uint32_t regionX1 = 0;
    std::uint32_t regionY1 = 0;
    bool byRows = false;

private:
    // (x, y) of the pixel `current` in pixel mode.
    void placeAtCurrent();
};

struct System {
    // No keyboard is watched on this platform.
    static bool IsEscPressed() { return false; }
};

} // namespace tq::quelt
