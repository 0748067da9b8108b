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
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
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
    // Adds the calling thread's raised exceptions to the status word
    // (overflow and divide-by-zero also count as errors, invalid does not)
    // and leaves both as they are. When the count grew it is reported on the
    // developer log, and the answer is whether the thread may carry on: at
    // most kMaxFpuErrors errors over its life. Otherwise true.
    bool checkFpuState();
    static constexpr std::uint32_t kMaxFpuErrors = 6;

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

template <class T>
class ThreadImageRegionSystemT;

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
    ThreadImageRegionSystemT<ThreadImageRegionOld>* system = nullptr; // the pass, this band included
    std::uint32_t index = 0xFFFFFFFFu;
    uint2 start{0, 0};
    uint2 end{0, 0};
    uint2 current{0, 0};
    std::uint32_t shareSlot = kNoRequest; // accessed through Atomic
};

// The bands of one image pass, each on a thread of its own started for the
// pass. Rows are dealt top to bottom, the first (rows mod bands) bands one
// row taller. A pass either joins its threads directly (run() then join())
// or has each band mark itself finished and waits for the last (wait()).
template <class T>
class ThreadImageRegionSystemT {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    ThreadImageRegionSystemT() = default;
    ThreadImageRegionSystemT(ThreadImageRegionSystemT const&) = delete;
    ThreadImageRegionSystemT& operator=(ThreadImageRegionSystemT const&) = delete;
    // A pass never leaves a thread running over its bands.
    ~ThreadImageRegionSystemT() { join(); }

    // min(processors, rows) bands over rows first.y .. end.y - 1, each
    // spanning columns first.x .. end.x - 1; a zero processor count reads
    // the machine's. False when there are no rows or no memory for them.
    bool create(unsigned int processors, uint2 first, uint2 end);

    // Starts job(band) for every band on its own thread. A thread that cannot
    // be started leaves its band to the calling thread, which runs it at
    // once: the image is the same, only later.
    template <class Job>
    void run(Job job);
    // Joins the band threads in band order.
    void join();
    // Called by a band when it is done: the last one wakes wait().
    void finish(T& band);
    // Waits until the last band has finished, then joins every thread.
    void wait();

    Vector<T, false> bands;
    // The rectangle all bands cover, as created; shares move the bands'
    // borders, never these.
    uint2 first{0, 0};
    uint2 end{0, 0};
    std::mutex mutex;
    std::condition_variable condition;
    std::uint64_t finished = 0;   // under mutex
    std::uint32_t running = 0;    // through Atomic
    std::function<void()> callback; // the image passes leave it empty
    // Test hook: run() treats the thread of this band as one that cannot be
    // started.
    std::uint32_t failThreadStartAt = kNone;
};

extern template class ThreadImageRegionSystemT<ThreadImageRegionOld>;

template <class T>
template <class Job>
void ThreadImageRegionSystemT<T>::run(Job job)
{
    for (std::uint32_t i = 0; i < bands.size; ++i) {
        T& band = bands[i];
        try {
            if (i == failThreadStartAt)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            band.thread = std::thread([job, &band] { job(band); });
        } catch (std::system_error const&) {
            job(band);
        }
    }
}

} // namespace tq::quelt
