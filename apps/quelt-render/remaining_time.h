#pragma once

// How long a render has left, from the rise of its fraction done over the
// render's own clock. A fraction is only extrapolated within one phase of
// the render: each integrator changes how fast its fraction rises when it
// moves from one phase to the next (the path tracer's uniform and adaptive
// sampling), and some phases say nothing of the end at all (the navigation
// images before a whole sample per pixel). A phase gives its own estimate
// once its fraction has risen over a whole window; until then the last
// phase's estimate counts down, so that the line does not fall back to
// "left ?" at every change of phase. Plain values only, so that the rule
// can be tried without a render.

namespace quelt_render {

class RemainingTime {
public:
    // A phase whose fraction cannot be extrapolated.
    static constexpr int kNoEstimate = -1;
    // The shortest stretch of one phase a rate is measured over.
    static constexpr double kWindowSeconds = 0.5;

    // The render's time limit, when it has one: the render ends by then
    // whatever its fraction says.
    explicit RemainingTime(double timeLimitSeconds = 0.0) : m_timeLimit(timeLimitSeconds) {}

    // One report: the seconds since the render started, the fraction done
    // (0 to 1) and the phase it was made in.
    void add(double seconds, double fraction, int phase);

    // Seconds left as of the last report; negative while unknown.
    double secondsLeft() const;

private:
    // The estimate of the current phase alone; negative while it has none.
    double phaseEstimate() const;

    double m_timeLimit;
    int m_phase = kNoEstimate;
    double m_startSeconds = 0.0;
    double m_startFraction = 0.0;
    double m_lastSeconds = 0.0;
    double m_lastFraction = 0.0;
    bool m_any = false;
    // The last estimate of an earlier phase and when it was made; negative
    // when there was none.
    double m_carriedLeft = -1.0;
    double m_carriedAt = 0.0;
};

} // namespace quelt_render
