#pragma once

// The render's progress line: fraction done, samples per pixel, the limit,
// elapsed time and an estimate of the time left ("left ?" until there is
// one). Drawn from the beauty pass's timed reports, which both integrators
// make; when the render ends short of its limit, one more line says why,
// and a stopped render ends with the samples it holds.

#include "console.h"
#include "remaining_time.h"

#include <quelt/handles/progress.h>
#include <quelt/handles/quelt_scene_node.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>

namespace quelt_render {

// What ends the render, read from its beauty pass.
struct StopRule {
    bool atlas = false;
    double timeLimitSeconds = 0.0; // 0: none
    // The path tracer stops pixels whose noise is below a target (target 0,
    // the strictest, keeps pixels sampling close to the limit).
    bool noiseTarget = false;
    // The Atlas integrator's samples per pixel at its target level; 0 for
    // the endless level.
    unsigned long long atlasSamples = 0;

    // The engine takes a time limit below a hundredth of a second for none.
    bool timeLimited() const { return timeLimitSeconds > 0.01; }
    // An Atlas render at its endless level without a time limit runs until
    // it is stopped.
    bool endless() const { return atlas && atlasSamples == 0 && !timeLimited(); }
};

StopRule stopRuleOf(tq::quelt_sdk::Node const& pass);

std::string formatSeconds(double seconds);
std::string formatSamples(double samples);

class ProgressLine {
public:
    ProgressLine(Console& console, StopRule rule);

    void show(tq::quelt_sdk::Progress const& report);
    // After a stop the host asked for: the closing line, when the render
    // ended without its last report (a stop during its first preview images
    // ends it before any sampling).
    void closeStopped();

    // Whether the engine's closing report is out, and what it said ended the
    // render (kRunning until then).
    bool closed();
    unsigned int outcome();

private:
    // The render's own seconds, finer than the whole seconds a report
    // carries: each report bounds when the render's clock started, and the
    // host's clock measures from the latest such bound.
    double renderSeconds(unsigned long long reportedSeconds);
    std::string runningLine(tq::quelt_sdk::Progress const& report, double fraction);
    std::string endLine(tq::quelt_sdk::Progress::Sampling const& s, unsigned long long elapsed);
    void explainEnd(tq::quelt_sdk::Progress::Sampling const& s);

    Console& m_console;
    StopRule const m_rule;
    std::chrono::steady_clock::time_point const m_start = std::chrono::steady_clock::now();
    // Reports may come from more than one thread of the engine.
    std::mutex m_mutex;
    RemainingTime m_remaining;
    double m_clockStart = std::numeric_limits<double>::infinity();
    // The largest fraction shown, so that the line never goes backwards.
    double m_shown = 0.0;
    std::string m_last;
    // What the last report said, and whether the closing line is out.
    tq::quelt_sdk::Progress::Sampling m_sampling;
    unsigned long long m_elapsed = 0;
    bool m_closed = false;
    unsigned int m_outcome = tq::quelt_sdk::Progress::kRunning;
};

} // namespace quelt_render
