#pragma once

// The thread records of the older integrator and of the legacy film's image
// passes: a thread base that watches its floating-point state, an image
// worker whose rectangular job can be cut in two for an idle worker, and a
// band of an image pass that hands rows to a band that asked for work.
//
// The splits change two records at once and take no lock: the caller holds
// whatever protects both records while it calls them.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/threads/types.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace tq::quelt {

class ThreadOld {
public:
    // Floating-point status bits, in the order fpuStatus() names them.
    enum FpuFlag : std::uint32_t {
        kFpuInexact = 1,
        kFpuUnderflow = 2,
        kFpuOverflow = 4,
        kFpuDivByZero = 8,
        kFpuInvalid = 16,
    };

    ThreadOld() = default;
    ThreadOld(ThreadOld const&) = delete;
    ThreadOld& operator=(ThreadOld const&) = delete;
    // Joins the system thread when it still runs.
    virtual ~ThreadOld();

    // Gives part of this thread's job to another; the base has no job to give.
    virtual bool onSplitJobWithThread(ThreadOld& /*other*/) { return false; }

    // Flush-to-zero and denormals-are-zero for the calling thread: the render
    // loops compute with both on so denormal results never slow them down.
    static void SetMxcsrState(bool on);
    // Thread priorities and floating-point traps are not changed on this platform.
    static void SetPriorityLow() {}
    static void SetPriorityBelowNormal() {}
    static void enableExceptions() {}
    // Consults the process's high-priority request; nothing on this platform acts on it.
    static void SetExecutionState();

    void joinInternal();

    // "thread <index> reports floating point error(s): " and the names of the
    // status bits; empty when no bit is set.
    String fpuStatus() const;
    // Clears the calling thread's floating-point exception flags and the
    // status word; the error count stays.
    void clearFpuState();
    // Records the calling thread's raised exceptions in the status word
    // (overflow and divide-by-zero also count as errors, invalid does not),
    // reports a non-zero count on the developer log, then clears status and
    // count. Always true: the thread may carry on.
    bool checkFpuState();

    // What a worker of an old-style pool (thread_pool_old.h) is doing.
    enum State : std::uint32_t {
        kWaiting = 0,    // waiting on its semaphore for a job
        kHandedOver = 1, // a job was handed over; the worker has not woken yet
        kWorking = 2,    // starting up, working, or on its way back to the idle ring
    };
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

    std::thread thread;
    Semaphore semaphore; // posted by the pool to hand over a job
    // Job sharing between the workers of a pool, only through Atomic: kNoSlot
    // while working with nobody waiting, the index of a worker that asks for
    // part of the job, the worker's own index while it is idle, and the index
    // of the worker that gave it a job until it takes it.
    std::uint32_t shareSlot = kNoSlot;
    std::uint32_t index = 0xFFFFFFFFu; // position in the pool, and the thread's number in messages
    std::atomic<std::uint32_t> state{kWaiting};
    std::uint32_t fpuFlags = 0;
    // Read by other workers of a pool (a worker with more than six errors
    // takes no job), so written and read through atomic_ref.
    std::uint32_t fpuErrors = 0;
    // Set by a job that failed: the pool's waits then report failure.
    std::atomic<bool> failed{false};
    // Set by the pool to end the worker: it skips the jobs handed to it.
    std::atomic<bool> quit{false};
};

// An image worker's job: `passes` passes over the rectangle [start, end),
// the one in progress numbered firstPass, with `current` the next pixel.
//
// Idle workers of a pool read a busy worker's job to choose whom to ask for
// work (a guess: the busy worker itself decides whether it can split). So
// the job fields are written only through nextPixel(), splitJobWithThread()
// and setJob(), all atomic stores, and other threads read them only through
// view(); the worker reads its own job directly.
class ThreadImageOld : public ThreadOld {
public:
    // What another worker sees of a job.
    struct View {
        std::uint32_t passes;
        uint2 current, start, end, size;
    };

    ThreadImageOld() = default;
    // Joins first: the thread may still read the job.
    ~ThreadImageOld() override;

    // Moves part of this job into `other` and returns true, or changes nothing
    // and returns false. Several passes split by passes; a single pass splits
    // the rectangle by rows when more rows remain than it is wide, else by
    // columns. Rectangles under 4 pixels wide are not split, nor a column
    // split whose cursor is past the middle with under 2 rows left.
    bool splitJobWithThread(ThreadImageOld& other);

    // Gives the worker `count` passes over [first, last), numbered from
    // `pass`, with the cursor on `first`, and remembers the rectangle as the
    // job first given. Only while no pool thread runs the job.
    void setJob(uint2 first, uint2 last, std::uint32_t pass, std::uint32_t count);

    // Moves the cursor on after the current pixel: along the row, then to the
    // next row, then back to the start for the next pass (firstPass counts
    // up, so it always names the pass in progress and a split by passes hands
    // over the right ones). False when the last pass is done.
    bool nextPixel();

    // The job as another thread may read it while the worker runs it.
    View view() const;

    std::uint32_t firstPass = 0xFFFFFFFFu;
    std::atomic<std::uint32_t> passes{0}; // 0: no job
    uint2 current{0, 0};
    uint2 start{0, 0};
    uint2 end{0, 0};
    uint2 size{0, 0}; // kept equal to end - start by the splits
    // The job as first given; the older integrator restores jobs from them.
    uint2 savedStart{0, 0};
    uint2 savedSize{0, 0};
};

// One band of an image pass: rows start.y to end.y (exclusive) of columns
// start.x to end.x, processed from `current`. A band that runs out of work
// writes its index into a busy band's shareSlot; the busy band serves the
// request with shareJob() before its next row.
class ThreadImageRegionOld {
public:
    static constexpr std::uint32_t kNoRequest = 0xFFFFFFFFu;

    ThreadImageRegionOld() = default;
    ThreadImageRegionOld(ThreadImageRegionOld const&) = delete;
    ThreadImageRegionOld& operator=(ThreadImageRegionOld const&) = delete;
    // Joins the band's thread when it still runs.
    ~ThreadImageRegionOld();

    // Hands the lower half of the remaining rows (when at least two remain) to
    // the band that asked, then clears the request. False when nobody asked
    // or nothing was handed over.
    bool shareJob();

    std::thread thread;
    Vector<ThreadImageRegionOld, false>* bands = nullptr; // every band of the pass, this one included
    std::uint32_t index = 0xFFFFFFFFu;
    uint2 start{0, 0};
    uint2 end{0, 0};
    uint2 current{0, 0};
    std::uint32_t shareSlot = kNoRequest; // accessed through Atomic
};

} // namespace tq::quelt
