// The process's one copy of the path tracer's scrambled point set.

#include "engine/rireri/cpu/halton_point_set.h"

#include "engine/rireri/cpu/rirericpu.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tq::quelt::rireri::cpu {

namespace {

class PointSet {
public:
    ~PointSet()
    {
        // A prefetch still drawing finishes before the process takes the
        // tables down.
        if (thread.joinable())
            thread.join();
    }

    void prefetch()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != Idle)
            return;
        state = Drawing;
        try {
            thread = std::thread([this] { draw(); });
        } catch (std::system_error const&) {
            // Without a thread of its own the first render draws it.
            state = Idle;
        }
    }

    void copyInto(Halton_sampler64& sampler)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (state == Idle) {
            state = Drawing;
            lock.unlock();
            draw();
            lock.lock();
        }
        done.wait(lock, [this] { return state == Drawn; });
        sampler.tables = drawn->tables;
        sampler.pairTables = drawn->pairTables;
    }

private:
    void draw()
    {
        auto made = std::make_unique<Halton_sampler64>();
        made->init_random(Solver::kHaltonSeed);
        std::lock_guard<std::mutex> lock(mutex);
        drawn = std::move(made);
        state = Drawn;
        done.notify_all();
    }

    enum State { Idle, Drawing, Drawn };
    std::mutex mutex;
    std::condition_variable done;
    State state = Idle;
    std::unique_ptr<Halton_sampler64> drawn;
    std::thread thread;
};

PointSet& pointSet()
{
    static PointSet s_pointSet;
    return s_pointSet;
}

} // namespace

void prefetchHaltonPointSet()
{
    pointSet().prefetch();
}

void copyHaltonPointSet(Halton_sampler64& sampler)
{
    pointSet().copyInto(sampler);
}

} // namespace tq::quelt::rireri::cpu
