#pragma once

// The path threads a render core keeps for all its renders. A fresh set of
// system threads per render costs every start their creation, and each new
// thread may leave the allocator another arena whose freed memory the process
// keeps: over many renders resident memory climbs. One solver at a time
// works with them (the render queue runs its solvers one after the other);
// the solver that takes them over first brings the workers out of the
// previous holder's job. The render core destroys them, and with them the
// system threads, when it goes.

#include "engine/rireri/cpu/rirericpu.h"

#include <mutex>

namespace tq::quelt::rireri::cpu {

class PathThreads {
public:
    PathThreads() = default;
    PathThreads(PathThreads const&) = delete;
    PathThreads& operator=(PathThreads const&) = delete;
    // Ends the workers; no solver may hold them any more.
    ~PathThreads() { pool.stop(); }

    // Makes `solver` the holder. True when it was not already: the workers
    // were outside its job, and their batches are still set up for another.
    bool take(Solver const* solver)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (holder == solver)
            return false;
        pool.leaveJob();
        holder = solver;
        return true;
    }

    // Brings the workers out of the solver's job when it holds them, so that
    // the solver may go; nothing otherwise.
    void release(Solver const* solver)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (holder != solver)
            return;
        pool.leaveJob();
        holder = nullptr;
    }

    bool heldBy(Solver const* solver) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return holder == solver;
    }

    ThreadPool<Thread> pool;

private:
    mutable std::mutex mutex;
    Solver const* holder = nullptr;
};

} // namespace tq::quelt::rireri::cpu
