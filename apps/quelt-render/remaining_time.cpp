#include "remaining_time.h"

#include <algorithm>

namespace quelt_render {

void RemainingTime::add(double seconds, double fraction, int phase)
{
    if (!m_any || phase != m_phase) {
        // A new phase starts a new measurement: the rate of the last one
        // does not carry over, only what it last foretold.
        double const before = m_any ? phaseEstimate() : -1.0;
        if (before >= 0.0) {
            m_carriedLeft = before;
            m_carriedAt = m_lastSeconds;
        }
        m_phase = phase;
        m_startSeconds = seconds;
        m_startFraction = fraction;
    }
    m_any = true;
    m_lastSeconds = seconds;
    m_lastFraction = fraction;
}

double RemainingTime::phaseEstimate() const
{
    double const span = m_lastSeconds - m_startSeconds;
    double const rise = m_lastFraction - m_startFraction;
    if (m_phase == kNoEstimate || span < kWindowSeconds || !(rise > 0.0))
        return -1.0;
    return (1.0 - m_lastFraction) * span / rise;
}

double RemainingTime::secondsLeft() const
{
    double const untilLimit = m_timeLimit > 0.0 ? std::max(0.0, m_timeLimit - m_lastSeconds) : -1.0;
    if (!m_any)
        return untilLimit;
    if (m_lastFraction >= 1.0)
        return 0.0;
    double estimate = phaseEstimate();
    if (estimate < 0.0 && m_carriedLeft >= 0.0)
        estimate = std::max(0.0, m_carriedLeft - (m_lastSeconds - m_carriedAt));
    if (estimate < 0.0)
        return untilLimit;
    return untilLimit >= 0.0 ? std::min(estimate, untilLimit) : estimate;
}

} // namespace quelt_render
