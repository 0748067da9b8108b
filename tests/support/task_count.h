#pragma once

// The threads of this process, as the system lists them, for tests that see
// a pool or a takedown give its threads back.

#include "tests/support/gate.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace tq_test {

inline std::size_t taskCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A joined thread can still be listed for a moment while the system takes
// it down: the count is given that moment, up to the test's event limit.
inline bool taskCountFallsTo(std::size_t wanted)
{
    auto const deadline = std::chrono::steady_clock::now() + kEventLimit;
    while (taskCount() > wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace tq_test
