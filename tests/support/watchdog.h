#pragma once

// Ends the test process when a scope is not left in time, so that a deadlock
// fails its test (the process exits with a message) instead of hanging the
// whole suite until an outside timeout. Each discovered test runs in a
// process of its own, so only the test that hung fails.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/watchdog_scale.h"

namespace tq_test {

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : m_what(std::move(what)), m_thread([this, limit] { watch(scaledWatchdogLimit(limit)); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(Watchdog const&) = delete;
    Watchdog& operator=(Watchdog const&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "Watchdog: %s did not finish within %lld s (deadlock?)\n", m_what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace tq_test
