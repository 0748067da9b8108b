#pragma once

// Events a test controls or waits for, in place of sleeps: a Gate, once
// opened, lets every waiter through until it is closed again; an EventCount is raised by the threads
// under test and waited on until it reaches a value. Every wait is bounded,
// so a test whose event never comes fails instead of hanging the suite.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tq_test {

// Long enough for the slowest machine; a wait that reaches it is a fault.
inline constexpr std::chrono::milliseconds kEventLimit{20000};

class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Shut again, for a test that holds the same place once more.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }
    // True once open; false when `limit` passed first.
    bool wait(std::chrono::milliseconds limit = kEventLimit) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open = false;
};

class EventCount {
public:
    void raise(int by = 1)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_count += by;
        }
        m_changed.notify_all();
    }
    int value() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    // True once the count is at least `atLeast`; false when `limit` passed first.
    bool waitFor(int atLeast, std::chrono::milliseconds limit = kEventLimit) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_count >= atLeast; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace tq_test
