#include "quelt_sdk/scene/held_announcements.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tq::quelt_sdk::impl::held_announcements {

namespace {

struct Held {
    void const* owner;
    std::function<void()> call;
};

// Per thread: the data locks held, and the calls waiting for their release.
thread_local unsigned t_depth = 0;
// Whether the thread ever queued a call. The queues below have destructors,
// and a thread's first touch of such a thread-local registers it with the
// dynamic loader, under its lock; threads that only read a scene (a render's
// own threads among them, while a library binds in the background) never
// touch them.
thread_local bool t_queued = false;
thread_local std::vector<Held> t_queue;
// The batches being run, outermost first, so that drop() reaches their
// calls not yet made.
thread_local std::vector<std::vector<Held>*> t_running;

} // namespace

bool deferring() noexcept
{
    return t_depth > 0;
}

void later(void const* owner, std::function<void()> call)
{
    t_queued = true;
    t_queue.push_back(Held{owner, std::move(call)});
}

void drop(void const* owner) noexcept
{
    if (!t_queued)
        return;
    std::erase_if(t_queue, [owner](Held const& held) { return held.owner == owner; });
    for (std::vector<Held>* batch : t_running) {
        for (Held& held : *batch) {
            if (held.owner == owner)
                held.call = nullptr;
        }
    }
}

void enter() noexcept
{
    ++t_depth;
}

// The batch is taken out of the queue before it runs: an observer that edits
// the scene in answer takes and releases the locks itself, and that release
// runs what its own edit queued, inside the call that made it, as it would
// have run had nothing been held. The calls still waiting in the batch come
// after, in their order.
void leave()
{
    if (--t_depth > 0 || !t_queued)
        return;
    while (!t_queue.empty()) {
        std::vector<Held> batch;
        batch.swap(t_queue);
        t_running.push_back(&batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Moved out first: drop() may clear the entry while it runs.
            std::function<void()> const call = std::move(batch[i].call);
            batch[i].call = nullptr;
            if (call)
                call();
        }
        t_running.pop_back();
    }
}

} // namespace tq::quelt_sdk::impl::held_announcements
