#pragma once

// Observers are never called by a thread that holds a scene's definitions or
// nodes lock. An observer may take other locks of its own (a renderer's, an
// interface's) and call back into the scene; were it called under the data
// locks, a second thread holding its lock and reading the scene would wait
// for the first while the first waited for it.
//
// So every data lock of every scene is taken through DataLock (or
// ScenePairLock, which counts the same way), and the thread counts how many
// it holds. While the count is above 0, an observer pass started on the
// thread (a scene's or a node's) waits in the thread's queue, in the order
// it was started; the release that brings the count back to 0 lets go of
// the mutex first and then runs the queue. What the operation recorded for
// undo, and the counts of its event and undo groups, are settled at once;
// only the calls to the observers wait. An operation closes its outermost
// groups after its locks are released, so that the observers hear every
// change inside the groups that wrap it, and what they change in answer is
// recorded in the same undo step.

#include <functional>
#include <mutex>
#include <utility>

namespace tq::quelt_sdk::impl {

namespace held_announcements {

// Whether the calling thread holds a data lock of any scene.
bool deferring() noexcept;

// Queues `call` for the release of the thread's last data lock. `owner` is
// the object the call reaches (a scene, or a node the call keeps alive), for
// drop().
void later(void const* owner, std::function<void()> call);

// Runs `call` now when the thread holds no data lock, otherwise queues it.
template <class F>
void whenFree(void const* owner, F&& call)
{
    if (!deferring())
        call();
    else
        later(owner, std::function<void()>(std::forward<F>(call)));
}

// Forgets what the calling thread queued for an owner that goes away.
void drop(void const* owner) noexcept;

// The count itself, for locks that are not taken through DataLock. leave()
// runs the queue when the count comes back to 0: call it after the
// mutexes are unlocked.
void enter() noexcept;
void leave();

} // namespace held_announcements

// One data lock of a scene (its definitions or its nodes mutex), counted for
// the thread; see the file comment.
class DataLock {
public:
    explicit DataLock(std::recursive_mutex& mutex) : m_mutex(mutex)
    {
        m_mutex.lock();
        held_announcements::enter();
    }
    ~DataLock()
    {
        m_mutex.unlock();
        held_announcements::leave();
    }
    DataLock(DataLock const&) = delete;
    DataLock& operator=(DataLock const&) = delete;

private:
    std::recursive_mutex& m_mutex;
};

} // namespace tq::quelt_sdk::impl
