#include "progress_line.h"

#include "atlas_levels.h"

#include <quelt/handles/quelt_scene_input.h>

#include <cmath>
#include <cstdio>

namespace quelt_render {

namespace {

using tq::quelt_sdk::Progress;

// The samples a pixel may take when the pass sets no limit and no noise target.
constexpr unsigned long long kNoLimit = 4294967295ull;
// Minutes, as the pass keeps its time limit.
constexpr double kSecondsPerMinute = 60.0;
// Phases of the path tracer's reports, for the estimate.
constexpr int kUniformPhase = 1;
constexpr int kAdaptivePhase = 2;
constexpr int kAtlasPhase = 3;

tq::quelt_sdk::Input member(tq::quelt_sdk::Node const& node, char const* name)
{
    return node.findInput(tq::String(name));
}

std::string headOf(double fraction)
{
    char head[32];
    std::snprintf(head, sizeof head, "%5.1f%%", fraction * 100.0);
    return head;
}

} // namespace

StopRule stopRuleOf(tq::quelt_sdk::Node const& pass)
{
    StopRule rule;
    rule.atlas = member(pass, "solver").asString() == "atlas";
    rule.timeLimitSeconds = member(pass, "timeLimit").asReal() * kSecondsPerMinute;
    rule.noiseTarget = !rule.atlas && member(pass, "targetNoise").asUInt() > 0;
    if (rule.atlas)
        rule.atlasSamples = atlas::samplesOfLevel(static_cast<int>(member(pass, "targetLevel").asInt()));
    return rule;
}

std::string formatSeconds(double seconds)
{
    // Past a year an estimate says nothing; it also keeps the conversion in range.
    constexpr double kLongest = 86400.0 * 365.0;
    if (!(seconds < kLongest))
        return "?";
    auto const s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lluh %02llum %02llus", s / 3600, s / 60 % 60, s % 60);
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%llum %02llus", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llus", s);
    return text;
}

std::string formatSamples(double samples)
{
    char text[64];
    bool const whole = samples == static_cast<double>(static_cast<unsigned long long>(samples));
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", samples);
    return text;
}

ProgressLine::ProgressLine(Console& console, StopRule rule)
    : m_console(console), m_rule(rule), m_remaining(rule.timeLimitSeconds)
{
}

void ProgressLine::show(Progress const& report)
{
    double const p = report.progress();
    // Above 1: post-processing codes; the images follow, then completion.
    if (p > 1.0 || p < 0.0)
        return;
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    if (report.type() == Progress::kTimed)
        text = pathTracerLine(report, seconds);
    else if (report.type() == Progress::kLevel)
        text = atlasLine(report, seconds);
    else
        return; // the render core's own tasks, before the samples
    // The same line again tells nothing (a log file would fill with it).
    if (text == m_last)
        return;
    m_last = text;
    m_console.progress(text);
    if (p >= 1.0) {
        m_console.endProgress();
        if (report.type() == Progress::kTimed)
            explainEnd(report.sampling());
    }
}

std::string ProgressLine::pathTracerLine(Progress const& report, double seconds)
{
    double const p = report.progress();
    Progress::Sampling const s = report.sampling();
    // Before a whole sample per pixel the render still draws its navigation
    // images, whose pace is not the render's; the uniform phase foretells the
    // end only when no noise target will cut it short.
    int phase = RemainingTime::kNoEstimate;
    if (s.samplesPerPixel >= 1.0 && report.benchmark() == 0)
        phase = kAdaptivePhase;
    else if (s.samplesPerPixel >= 1.0 && !m_rule.noiseTarget)
        phase = kUniformPhase;
    m_remaining.add(seconds, p, phase);
    std::string text = headOf(p) + " | " + formatSamples(s.samplesPerPixel) + " spp";
    if (s.samplesLimit != 0 && s.samplesLimit != kNoLimit)
        text += " | limit " + std::to_string(s.samplesLimit);
    text += " | elapsed " + formatSeconds(double(report.elapsed()));
    if (p < 1.0) {
        double const left = m_remaining.secondsLeft();
        text += " | left " + (left < 0.0 ? std::string("?") : formatSeconds(left));
    }
    return text;
}

std::string ProgressLine::atlasLine(Progress const& report, double seconds)
{
    double const p = report.progress();
    // The Atlas integrator's fraction is its samples over those of its
    // level, or its time over its time limit; the endless level without a
    // time limit has no end to measure against.
    bool const byTime = m_rule.timeLimitSeconds > 0.0;
    bool const ends = byTime || m_rule.atlasSamples != 0;
    m_remaining.add(seconds, p, ends ? kAtlasPhase : RemainingTime::kNoEstimate);
    std::string text = headOf(p);
    if (!byTime && m_rule.atlasSamples != 0) {
        text += " | " + formatSamples(std::floor(p * double(m_rule.atlasSamples))) + " spp";
        text += " | limit " + std::to_string(m_rule.atlasSamples);
    } else {
        text += " | level " + std::to_string(report.level());
    }
    text += " | elapsed " + formatSeconds(double(report.elapsed()));
    if (p < 1.0) {
        double const left = m_remaining.secondsLeft();
        text += " | left " + (left < 0.0 ? std::string("?") : formatSeconds(left));
    }
    return text;
}

void ProgressLine::explainEnd(Progress::Sampling const& s)
{
    char text[256];
    switch (s.outcome) {
    case Progress::kNoiseTarget:
        std::snprintf(text, sizeof text,
                      "%s samples per pixel on average: %.0f%% of the pixels met the noise target before the limit "
                      "of %llu",
                      formatSamples(s.samplesPerPixel).c_str(), (1.0 - s.shareAtLimit) * 100.0, s.samplesLimit);
        m_console.note(text);
        break;
    case Progress::kTimeLimit:
        std::snprintf(text, sizeof text, "the time limit ended the render at %s samples per pixel on average",
                      formatSamples(s.samplesPerPixel).c_str());
        m_console.note(text);
        break;
    default: break; // the limit reached, or a stop the host itself asked for and reports
    }
}

} // namespace quelt_render
