/*
 * Defines the one shared set of counters and zeroes it with relaxed, mutually unordered stores.
 */
#include "engine/atlas/statistics.h"

namespace tq::quelt {

Statistics::Stats Statistics::_Stats;

void Statistics::Stats::clearCounters() noexcept
{
    samples.store(0, std::memory_order_relaxed);
    rays.store(0, std::memory_order_relaxed);
    shadowRays.store(0, std::memory_order_relaxed);
}

} // namespace tq::quelt
