/*
 * Turns a thread request into a count of at least 1, clamping it before any arithmetic so the sum
 * cannot overflow.
 */
#include "quelt_sdk/thread_count.h"

#include <algorithm>

namespace tq::quelt_sdk::impl {

long long computeNumThreads(long long requested, long long processors)
{
    processors = std::max(processors, 1LL);
    requested = std::clamp(requested, -kThreadRequestLimit, kThreadRequestLimit);
    if (requested == 0)
        return processors;
    if (requested > 0)
        return requested;
    // With 8 processors, -2 gives 6 and -10 gives 1.
    return std::max(processors + requested, 1LL);
}

} // namespace tq::quelt_sdk::impl
