#pragma once

// A deadlock guard's limit, stretched for builds that run many times slower
// than the optimised one (the thread checker: five to twenty times), where a
// render that is merely slow would otherwise be taken for a hang.
// QUELT_TEST_TIME_SCALE is a whole factor from 1 to 100; anything else is 1.

#include <chrono>
#include <cstdlib>

namespace tq_test {

inline std::chrono::seconds scaledWatchdogLimit(std::chrono::seconds limit)
{
    constexpr long kLargestScale = 100;
    char const* text = std::getenv("QUELT_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0')
        return limit;
    char* end = nullptr;
    long const scale = std::strtol(text, &end, 10);
    if (*end != '\0' || scale < 1 || scale > kLargestScale)
        return limit;
    return limit * scale;
}

} // namespace tq_test
