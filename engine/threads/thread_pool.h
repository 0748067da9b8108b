#pragma once

// A fixed set of workers that run one job at a time. The workers are started
// once and sleep on their own `wake` semaphore between runs; a run posts the
// workers it needs and waits on `done`, which the last of them posts.
//
// Two kinds of job share the same workers:
// - a plain job is called once per run and returns;
// - a long job (a pool created with `custom`) is entered once and loops
//   itself, ending each pass with Thread::sleep(), which reports the pass
//   finished and waits for the next run. Its workers stay inside the job
//   between runs, so a later run wakes them for another pass of the job they
//   are in: once a run has handed a long job out, it stays the pool's job
//   until the workers are stopped, and the jobs given to later runs are not
//   used. Thread::sleep() belongs to long jobs: a plain job is replaced by
//   the next run and must not be waiting inside.
//
// leaveJob() brings the workers out of a long job without ending them, so a
// pool can outlive the owner of the job (the path tracer's threads serve one
// render after another): the next run hands them its job.
//
// Stopping (re-creating or destroying the pool, or stop()) waits for a run in
// progress, sets `quit`, wakes every worker and joins them: sleeping workers
// end without calling the job, workers inside a long job see sleep() return
// false and leave it.
//
// The pool is driven from one thread at a time; only its workers run
// concurrently with the caller.

#include "core/containers/quelt_arrays.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "engine/threads/types.h"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace tq::quelt {

template <class T>
class ThreadPool : public ThreadPoolState {
    static_assert(std::derived_from<T, Thread>, "pool workers are Threads");

public:
    using Job = std::function<void(T&)>;

    static constexpr unsigned int kAllWorkers = 0xFFFFFFFFu;

    // No workers yet: they are started by create(), or by the first run (one
    // per logical processor, plain jobs).
    ThreadPool() = default;
    // Starts n workers (0: one per logical processor); `custom` for long jobs.
    ThreadPool(unsigned int n, bool custom) { create(n, custom); }
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;
    ~ThreadPool() { stop(); }

    // (Re)starts the workers: the old ones are stopped and joined first, then
    // n new ones (0: one per logical processor) start and wait for a run.
    // `custom` marks the pool as one that runs a long job. False, with the
    // pool left without workers and an error logged, when the workers cannot
    // be allocated or a system thread cannot be started.
    bool create(unsigned int n, bool custom)
    {
        if (n == 0)
            n = static_cast<unsigned int>(std::max(os::numLogicalProcessors(0), 1));
        stop();
        if (!threads.create(n) || !threadPointers.create(n)) {
            logError("Cannot allocate a pool of %u worker threads.", n);
            stop();
            return false;
        }
        for (unsigned int i = 0; i < n; ++i)
            threadPointers[i] = &threads[i];
        quit.store(false);
        waiting = false;
        longJob = custom;
        bool const pin = os::shouldSetThreadAffinity(n);
        void (ThreadPool::*entry)(T&) = custom ? &ThreadPool::startThreadCustom : &ThreadPool::startThread;
        for (unsigned int i = 0; i < n; ++i) {
            T& worker = threads[i];
            worker.pool = this;
            worker.index = i;
            worker.id = i;
            worker.jobMarker = Thread::kNoJob;
            try {
                worker.thread = std::thread(entry, this, std::ref(worker));
            } catch (std::system_error const& e) {
                // The workers started so far sleep on their semaphores; stop()
                // wakes and joins them.
                logError("Cannot start worker thread %u of %u: %s", i + 1, n, e.what());
                stop();
                return false;
            }
            if (pin)
                os::setThreadAffinity(worker.thread, i);
        }
        threadCount = n;
        return true;
    }

    // Runs `newJob` on every worker and returns when all have finished it.
    bool run(Job newJob) { return run(std::move(newJob), kAllWorkers); }

    // Runs `newJob` on the first `workers` workers only (a region pool wakes
    // those that shareRegion() gave work) and returns when they have finished
    // it; with none to wake it returns at once. A pool without workers starts
    // one per logical processor first. False when it has none and cannot
    // start them: the job did not run.
    bool run(Job newJob, unsigned int workers)
    {
        if (!launch(std::move(newJob), workers))
            return false;
        if (waiting) {
            done.wait();
            waiting = false;
        }
        return true;
    }

    // Hands `newJob` to the first `workers` workers like run() but returns
    // at once; finishedWithin() waits for the run. A caller that must stay
    // responsive while the workers work (the path tracer's loop serves host
    // requests meanwhile) waits in short steps.
    bool launch(Job newJob, unsigned int workers = kAllWorkers)
    {
        if (waiting) {
            done.wait();
            waiting = false;
        }
        if (threadCount == 0 && !create(0, false))
            return false;
        // Workers inside a long job between its passes would be left running
        // code that no longer exists.
        if (!(longJob && entered))
            job.swap(newJob);
        newJob = nullptr;
        quit.store(false);

        unsigned int const w = std::min(workers, threadCount);
        if (w == 0)
            return true;
        entered = longJob;
        pending.store(w);
        for (unsigned int i = 0; i < w; ++i)
            threadPointers[i]->jobMarker = Thread::kNoJob;
        for (unsigned int i = 0; i < w; ++i)
            threadPointers[i]->wake.post();
        waiting = true;
        return true;
    }

    // Waits at most `milliseconds` (steady clock) for the launched run; true
    // when it has ended or none was handed out.
    bool finishedWithin(unsigned int milliseconds)
    {
        if (!waiting)
            return true;
        if (!done.waitFor(milliseconds))
            return false;
        waiting = false;
        return true;
    }

    // Gives every worker its share of the size.x x size.y region at origin
    // (ThreadRegion::setRegion) and returns how many got work; they are the
    // first ones, to be passed to run(). Starts the workers when there are none.
    unsigned int shareRegion(uint2 origin, uint2 size, bool byRows)
        requires std::derived_from<T, ThreadRegion>
    {
        if (threadCount == 0 && !create(0, false))
            return 0;
        unsigned int busy = 0;
        for (unsigned int i = 0; i < threadCount; ++i)
            busy += threads[i].setRegion(origin, size, threadCount, byRows) ? 1u : 0u;
        return busy;
    }

    // Brings the workers out of the long job after the run in progress and
    // forgets the job: the workers stay, and the next run hands them its own.
    // Every worker is woken once: those inside the job see sleep() return
    // false and leave it, the others report the pass without calling the job.
    // Returns when all have, so the job's owner may go afterwards.
    void leaveJob()
    {
        if (waiting) {
            done.wait();
            waiting = false;
        }
        if (entered && threadCount != 0) {
            leaving.store(true);
            pending.store(threadCount);
            for (unsigned int i = 0; i < threadCount; ++i)
                threadPointers[i]->wake.post();
            done.wait();
            leaving.store(false);
        }
        entered = false;
        job = nullptr;
    }

    // Ends the workers after the run in progress: sets `quit`, wakes every
    // worker and joins them. The pool is then without workers; the job stays.
    void stop()
    {
        if (waiting) {
            done.wait();
            waiting = false;
        }
        quit.store(true);
        for (T& worker : threads) {
            worker.jobMarker = Thread::kNoJob;
            worker.wake.post();
        }
        threadPointers.free();
        threads.free(); // joins every worker
        threadCount = 0;
        entered = false;
    }

    // Worker entry points for plain and long jobs. They share one loop: a long
    // job ends its passes in Thread::sleep(), which reports them exactly as a
    // returning job does, and a long job that returns without being stopped
    // is simply entered again by the next run instead of leaving a worker
    // that no run could wake.
    void startThread(T& worker) { workerLoop(worker); }
    void startThreadCustom(T& worker) { workerLoop(worker); }

    Job job;                         // the job of the current run
    Vector<T, false> threads;        // the workers, built in place
    Vector<T*, true> threadPointers; // each worker, in index order
    std::uint32_t threadCount = 0;
    bool waiting = false; // a run was handed out and its end is awaited

private:
    void workerLoop(T& worker)
    {
        for (;;) {
            worker.wake.wait();
            // Woken to leave: the job is not called, it may never have been set.
            if (quit.load())
                return;
            // Woken only to leave a job this worker is not in.
            if (leaving.load()) {
                finishPass();
                continue;
            }
            job(worker);
            // A long job that left because the pool stops has no pass to report.
            if (quit.load())
                return;
            finishPass();
        }
    }

    bool longJob = false; // created with `custom`
    bool entered = false; // a long job was handed out: its workers are inside
};

// The region pool of the image passes.
template <class T>
using ThreadRegionPoolT = ThreadPool<T>;

} // namespace tq::quelt
