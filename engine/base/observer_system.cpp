#include "engine/base/observer_system.h"

#include "engine/base/quelt_observer.h"

#include <algorithm>

namespace tq::quelt {

// Marks one observer as being called for the life of the guard. Leaving by an
// exception (an empty call, a throwing observer) unmarks it as well, so no
// unsubscribe waits forever for a call that has ended.
class ObserverSystem::CallGuard {
public:
    CallGuard(ObserverSystem& list, QueltObserver* o) : m_list(list) { m_list.m_calling.push_back(o); }
    ~CallGuard()
    {
        std::lock_guard<std::mutex> lock(m_list.m_listMutex);
        m_list.m_calling.pop_back();
        if (m_list.m_calling.empty())
            m_list.m_notifier = std::thread::id();
        m_list.m_callEnded.notify_all();
    }
    CallGuard(CallGuard const&) = delete;
    CallGuard& operator=(CallGuard const&) = delete;

private:
    ObserverSystem& m_list;
};

void ObserverSystem::subscribe(QueltObserver* o)
{
    if (o == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (listed(o))
        return;
    if (m_observers.size() == m_observers.capacity())
        m_observers.reserve(m_observers.capacity() == 0 ? 2 : m_observers.capacity() * 2);
    m_observers.push_back(o);
}

void ObserverSystem::unsubscribe(QueltObserver* o)
{
    if (o == nullptr)
        return;
    std::unique_lock<std::mutex> lock(m_listMutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
    waitForCalls(lock, o);
}

void ObserverSystem::unsubscribeAll()
{
    std::unique_lock<std::mutex> lock(m_listMutex);
    std::vector<QueltObserver*>().swap(m_observers);
    waitForCalls(lock, nullptr);
}

void ObserverSystem::notifyObservers(std::function<void(QueltObserver*)> const& call)
{
    std::lock_guard<std::recursive_mutex> serialised(m_notifyMutex);
    std::vector<QueltObserver*> pass;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        pass = m_observers;
    }
    for (QueltObserver* o : pass) {
        std::unique_lock<std::mutex> lock(m_listMutex);
        // Unsubscribed since the pass began: its owner may already have
        // destroyed it.
        if (!listed(o))
            continue;
        m_notifier = std::this_thread::get_id();
        CallGuard calling(*this, o);
        lock.unlock();
        call(o);
    }
}

void ObserverSystem::notifyError(String pass, String message)
{
    notifyObservers([&](QueltObserver* o) { o->onError(pass, message); });
}

std::size_t ObserverSystem::count() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_observers.size();
}

std::size_t ObserverSystem::capacity() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_observers.capacity();
}

bool ObserverSystem::listed(QueltObserver* o) const
{
    return std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end();
}

bool ObserverSystem::inFlight(QueltObserver const* o) const
{
    return std::find(m_calling.begin(), m_calling.end(), o) != m_calling.end();
}

void ObserverSystem::waitForCalls(std::unique_lock<std::mutex>& lock, QueltObserver const* o)
{
    // Calls under way on this very thread are further up its own stack
    // (unsubscribing from inside a notification): waiting for them would
    // never end.
    if (m_notifier == std::this_thread::get_id())
        return;
    auto const ended = [&] { return o != nullptr ? !inFlight(o) : m_calling.empty(); };
    if (ended())
        return;
    ++m_heldUnsubscribes;
    m_callEnded.notify_all();
    m_callEnded.wait(lock, ended);
    --m_heldUnsubscribes;
}

bool ObserverSystem::waitForHeldUnsubscribe(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_listMutex);
    return m_callEnded.wait_for(lock, limit, [this] { return m_heldUnsubscribes > 0; });
}

} // namespace tq::quelt
