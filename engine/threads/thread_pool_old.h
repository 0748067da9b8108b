#pragma once

// The old-style worker pool of the legacy film's image jobs and of the older
// integrator: one thread per worker from start() until join() or free().
//
// The thread that calls start() or runAllThreads() is the pool's manager. It
// keeps the indices of the idle workers in a ring, hands every idle worker its
// job with one post of the worker's own semaphore, and waits on the pool's
// semaphore, which each worker posts when it is back in the ring. A worker that
// runs out of work asks a busy one for part of its job (the image pool below):
// the two agree through their share slots with compare-and-swap, and the busy
// worker cuts its remaining rectangle or passes in two.
//
// The manager's side is not thread-safe: one thread drives the pool. The
// virtual slots are called on the workers' threads; a pool must be idle (no
// run in flight) when it is destroyed, since its derived parts go first.

#include "core/containers/quelt_arrays.h"
#include "engine/threads/types.h"
#include "engine/threads/types_old.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt {

template <class T>
class ThreadPoolOld {
public:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;

    ThreadPoolOld() = default;
    ThreadPoolOld(ThreadPoolOld const&) = delete;
    ThreadPoolOld& operator=(ThreadPoolOld const&) = delete;
    // Ends, joins and destroys the workers (free()).
    ~ThreadPoolOld();

    // (Re)builds the pool with n workers in their initial state and an idle
    // ring of the smallest power of two not below n; the previous workers are
    // joined and destroyed first. The manager wakes up at least every
    // sleepMilliseconds while it waits. False when the memory cannot be had:
    // the pool is then empty.
    bool create(unsigned int n, unsigned int sleepMilliseconds);
    // Starts the workers' threads, once; with run true also hands every
    // worker its job and waits for all (runAllThreads(true)). False when a
    // worker failed, or when a thread cannot be started: the threads started
    // are then ended and joined, and the pool is as after create().
    bool start(bool run);
    // Hands every idle worker its job; with wait true returns
    // waitRunningThreads(), else true at once.
    bool runAllThreads(bool wait);
    // Waits until every worker is idle again; false when a worker failed.
    bool waitRunningThreads();
    // One wait of the manager: true when a worker came back, false when none
    // did within sleepInterval and a worker failed.
    bool sleepManager();
    // Ends and joins the threads; the workers stay. False when a worker failed.
    bool join();
    // Ends and joins the threads, destroys the workers and frees the ring.
    void free();

    // The body of worker i's thread.
    void startThread(Index i);

    // Slot 0: called by a job before each pixel; a request is refused.
    virtual void onSplitJobIfRequested(T& worker);
    // Slot 1: runs the worker's job.
    virtual void onStartThread(T& worker) = 0;
    // Slot 2: worker i has finished its job; true when it was given more.
    virtual bool onSplitJobFromOtherThread(Index /*i*/) { return false; }
    // Slot 3: the worker's last chance to find work before it goes idle.
    virtual bool onThreadLookingForMoreJobBeforeSleep(T const& /*worker*/) { return false; }
    // Slot 4: the worker is back in the idle ring.
    virtual void onThreadSlept(T const& /*worker*/) {}
    // Slot 5: the manager woke up while waiting.
    virtual void onManagerWakeUp() {}

    Vector<T, false> workers;
    Vector<std::uint32_t, true> idleRing;
    // Counts of indices taken from and put into the ring; an entry's slot
    // is its count & ringMask. Changed only under ringLock.
    std::atomic<std::uint32_t> ringHead{0};
    std::atomic<std::uint32_t> ringTail{0};
    std::uint32_t ringMask = 0;
    std::uint32_t sleepInterval = 0; // milliseconds
    std::atomic_flag ringLock;       // guards the ring: head, tail and entries
    Semaphore managerSemaphore;      // posted by each worker that returns to the ring
    bool started = false;            // the workers' threads run; the manager's alone

    // Test hook: start() treats the thread of this worker as one that cannot
    // be started.
    Index failThreadStartAt = kNone;

protected:
    unsigned int count() const { return static_cast<unsigned int>(workers.size); }
    bool anyFailed() const;

private:
    void lockRing();
    void unlockRing();
    // Workers in the ring now.
    std::uint32_t idleCount();
    // Waits until no worker is left between the ring and its semaphore.
    void waitAllWaiting();
    void setQuit();
    // Joins every worker's thread that runs, in index order.
    void joinThreads();
    // The workers and the ring of create(n): false when they cannot be had.
    bool allocate(unsigned int n);
    // Hands the worker its job once it is on its semaphore.
    void handOver(T& worker);
    // start() after a thread failed to start: workers 0 .. running - 1 run.
    void abandonStart(unsigned int running);
};

// The pool of image workers: an idle worker takes over part of a busy
// worker's job.
template <class T>
class ThreadPoolImageOld : public ThreadPoolOld<T> {
public:
    using typename ThreadPoolOld<T>::Index;
    using ThreadPoolOld<T>::kNone;

    // Slot 0: when another worker waits for work, hands it part of this job.
    void onSplitJobIfRequested(T& worker) override;
    // Slot 2: asks busy workers, highest index first, for part of their jobs
    // until one gives some; false when none can. While every worker that
    // could give is being asked by another idle worker, it looks again
    // rather than leave the run: after their answers they may still have
    // work to give, and a worker that left would not come back before the
    // next hand-over.
    bool onSplitJobFromOtherThread(Index i) override;

    // A worker whose job can be split: the highest index among those with at
    // least kMinSplitWork pixels of work left that nobody else asks and that
    // would split; kNone when there is none.
    Index searchAvailableJobFromOtherThread(Index i) const;

    // Less work than this is finished sooner than it is handed over.
    static constexpr std::uint64_t kMinSplitWork = 8;

private:
    // A worker with a job that the search passed over only because another
    // worker is asking it, and the asker's index in its share slot.
    struct Asked {
        Index worker = kNone;
        std::uint32_t slot = kNone;
    };
    // The search; `asked` (when not null) gets the last such worker.
    Index search(Asked* asked) const;
};

// A worker that has counted more floating-point errors than this takes no job.
inline constexpr std::uint32_t kMaxFpuErrorsOld = ThreadOld::kMaxFpuErrors;

extern template class ThreadPoolOld<ThreadImageOld>;
extern template class ThreadPoolImageOld<ThreadImageOld>;

} // namespace tq::quelt
