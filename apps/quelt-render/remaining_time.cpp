#include "remaining_time.h"

#include <algorithm>

namespace quelt_render {

void RemainingTime::add(double seconds, double fraction, int phase)
{
    if (!m_any || phase != m_phase) {
        // A new phase starts a new measurement: the rate of the last one
        // does not carry over.
        m_phase = phase;
        m_startSeconds = seconds;
        m_startFraction = fraction;
    }
    m_any = true;
    m_lastSeconds = seconds;
    m_lastFraction = fraction;
}

double RemainingTime::secondsLeft() const
{
    double const untilLimit = m_timeLimit > 0.0 ? std::max(0.0, m_timeLimit - m_lastSeconds) : -1.0;
    if (!m_any)
        return untilLimit;
    if (m_lastFraction >= 1.0)
        return 0.0;
    double const span = m_lastSeconds - m_startSeconds;
    double const rise = m_lastFraction - m_startFraction;
    if (m_phase == kNoEstimate || span < kWindowSeconds || !(rise > 0.0))
        return untilLimit;
    double const estimate = (1.0 - m_lastFraction) * span / rise;
    return untilLimit >= 0.0 ? std::min(estimate, untilLimit) : estimate;
}

} // namespace quelt_render
