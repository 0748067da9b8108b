#pragma once

// The list of QueltObservers that a solver (and the space partition) tells
// about a render. The list never owns its observers.
//
// Observers are called on the notifying thread, one at a time in list order,
// on a copy of the list and without the list's lock, so an observer may from
// inside a notification subscribe, unsubscribe (itself included) or raise a
// further notification of the same list, as a host does that stops the
// render from onError. Notifications from several threads are serialised by
// a notification lock that the notifying thread may take again.
//
// An observer that has been unsubscribed is not called again, not even by a
// pass that was under way; unsubscribing from another thread waits until a
// call to that observer that is under way has returned, so once
// unsubscribe() returns the observer may be destroyed. An observer subscribed
// during a pass is first called in the next one.
//
// Deadlocks that remain the caller's to avoid: an observer that, inside a
// notification, waits for another thread which is itself notifying this list
// or unsubscribing that very observer.

#include "core/text/tq_string.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tq::quelt {

class QueltObserver;

class ObserverSystem {
public:
    ObserverSystem() = default;
    ObserverSystem(ObserverSystem const&) = delete;
    ObserverSystem& operator=(ObserverSystem const&) = delete;
    ~ObserverSystem() = default;

    // Appends o; null or an observer already listed changes nothing.
    void subscribe(QueltObserver* o);
    // Removes every occurrence of o, keeping the order of the others.
    void unsubscribe(QueltObserver* o);
    // Empties the list and releases its storage.
    void unsubscribeAll();

    // Calls `call` once for each observer subscribed when the pass began and
    // still subscribed when its turn comes. An empty `call` is a fault of the
    // caller: it throws std::bad_function_call when there is someone to call.
    void notifyObservers(std::function<void(QueltObserver*)> const& call);
    // onError(pass, message) on every observer.
    void notifyError(String pass, String message);

    // True once an unsubscribe on another thread is waiting for a call
    // under way to end; false when `limit` passed first. For a caller that
    // must know the unsubscribe is held, not merely started.
    bool waitForHeldUnsubscribe(std::chrono::milliseconds limit) const;

    std::size_t count() const;
    // Slots held; grows by doubling, from 2.
    std::size_t capacity() const;

private:
    class CallGuard;

    bool listed(QueltObserver* o) const;
    bool inFlight(QueltObserver const* o) const;
    // Waits (lock held) until no call to o is under way on another thread;
    // o null waits for every call.
    void waitForCalls(std::unique_lock<std::mutex>& lock, QueltObserver const* o);

    mutable std::mutex m_listMutex; // guards everything below but the notification lock
    mutable std::condition_variable m_callEnded;
    std::vector<QueltObserver*> m_observers;
    // The observers being called, innermost last: all on m_notifier's stack,
    // since notifications are serialised.
    std::vector<QueltObserver*> m_calling;
    std::thread::id m_notifier;
    // Unsubscribes waiting in waitForCalls; m_callEnded is notified when one
    // begins to wait.
    std::size_t m_heldUnsubscribes = 0;
    std::recursive_mutex m_notifyMutex;
};

} // namespace tq::quelt
