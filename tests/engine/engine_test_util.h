#pragma once

// A watchdog for engine tests of code that could hang.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/watchdog_scale.h"

namespace tq_test {

// Runs body on a thread of its own and waits for it. A body still running
// after the limit is stuck in a wait that will never end: such a thread can
// be neither joined nor abandoned, so the process ends with a message naming
// the check.
inline void runWithWatchdog(char const* what, std::function<void()> const& body,
                            std::chrono::seconds limit = std::chrono::seconds(30))
{
    limit = scaledWatchdogLimit(limit);
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread runner([&] {
        body();
        finished.set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: '%s' did not finish within %lld s\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    runner.join();
}

} // namespace tq_test
