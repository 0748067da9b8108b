#pragma once

// The render's progress line: fraction done, samples per pixel, the limit,
// elapsed time and an estimate of the time left that is shown only once it
// means something ("left ?" before). Drawn from the beauty pass's reports
// of either integrator; when the path tracer's render ends short of its
// limit, one more line says why.

#include "console.h"
#include "remaining_time.h"

#include <quelt/handles/progress.h>
#include <quelt/handles/quelt_scene_node.h>

#include <chrono>
#include <mutex>
#include <string>

namespace quelt_render {

// What ends the render, read from its beauty pass.
struct StopRule {
    bool atlas = false;
    double timeLimitSeconds = 0.0; // 0: none
    // The path tracer stops pixels whose noise is below a target, so its
    // uniform sampling says nothing of when the render ends. At target 0,
    // the strictest, pixels run close to the sample limit: the uniform
    // pace is the render's.
    bool noiseTarget = false;
    // The Atlas integrator's samples per pixel at its target level; 0 for
    // the endless level.
    unsigned long long atlasSamples = 0;
};

StopRule stopRuleOf(tq::quelt_sdk::Node const& pass);

std::string formatSeconds(double seconds);
std::string formatSamples(double samples);

class ProgressLine {
public:
    ProgressLine(Console& console, StopRule rule);

    void show(tq::quelt_sdk::Progress const& report);

private:
    std::string pathTracerLine(tq::quelt_sdk::Progress const& report, double seconds);
    std::string atlasLine(tq::quelt_sdk::Progress const& report, double seconds);
    void explainEnd(tq::quelt_sdk::Progress::Sampling const& s);

    Console& m_console;
    StopRule const m_rule;
    std::chrono::steady_clock::time_point const m_start = std::chrono::steady_clock::now();
    // Reports may come from more than one thread of the engine.
    std::mutex m_mutex;
    RemainingTime m_remaining;
    std::string m_last;
};

} // namespace quelt_render
