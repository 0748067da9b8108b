#include "progress_line.h"

#include "atlas_levels.h"

#include <quelt/handles/quelt_scene_input.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quelt_render {

namespace {

using tq::quelt_sdk::Progress;

// The samples a pixel may take when the pass sets no limit and no noise target.
constexpr unsigned long long kNoLimit = 4294967295ull;
// Minutes, as the pass keeps its time limit.
constexpr double kSecondsPerMinute = 60.0;
// A running render shows at most this: "100.0%" is for its end.
constexpr double kRunningCap = 0.999;
// Uniform sampling ends once the image's energy settles, and a noise target
// then stops pixels as their noise falls below it, which in common scenes
// comes within a few hundred samples per pixel. Up to this limit the
// uniform pace is the render's; past it the noise target decides the end,
// which only the adaptive phase can foretell.
constexpr unsigned long long kUniformReach = 256;
// Phases of the reports, for the estimate.
constexpr int kUniformPhase = 1;
constexpr int kAdaptivePhase = 2;
constexpr int kAtlasPhase = 3;

tq::quelt_sdk::Input member(tq::quelt_sdk::Node const& node, char const* name)
{
    return node.findInput(tq::String(name));
}

std::string percentOf(double fraction, char const* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, fraction * 100.0);
    return text;
}

std::string limitOf(Progress::Sampling const& s)
{
    if (s.samplesLimit == 0 || s.samplesLimit == kNoLimit)
        return {};
    return " | limit " + std::to_string(s.samplesLimit);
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

// The Atlas integrator's fraction already follows its time limit, which
// takes the place of its level; the path tracer's follows its samples, and
// the time limit is the host's to weigh.
ProgressLine::ProgressLine(Console& console, StopRule rule)
    : m_console(console), m_rule(rule), m_remaining(rule.atlas || !rule.timeLimited() ? 0.0 : rule.timeLimitSeconds)
{
}

double ProgressLine::renderSeconds(unsigned long long reportedSeconds)
{
    double const now = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // A report's whole seconds are never more than the render's: the clock
    // started no earlier than now minus them.
    m_clockStart = std::min(m_clockStart, now - double(reportedSeconds));
    return now - m_clockStart;
}

void ProgressLine::show(Progress const& report)
{
    // The Atlas integrator also reports its levels; its timed report says
    // all the line shows, and one kind keeps the line one kind.
    if (report.type() != Progress::kTimed)
        return;
    double const p = report.progress();
    Progress::Sampling const s = report.sampling();
    // Above 1: post-processing codes. The path tracer's first one says why
    // the sampling ended, before its images are made and written: the line
    // closes there, so that it comes before the lines of the files. Below 0:
    // the interactive pace, which no production render reports.
    bool const sayingWhy = p > 1.0 && s.outcome != Progress::kRunning;
    if ((p > 1.0 && !sayingWhy) || p < 0.0 || s.outcome == Progress::kAborted)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    double const seconds = renderSeconds(report.elapsed());
    bool const ended = p >= 1.0;
    if (ended)
        m_outcome = s.outcome;
    m_sampling = s;
    m_elapsed = report.elapsed();
    std::string text;
    if (ended) {
        text = endLine(s, report.elapsed());
        m_closed = true;
    } else {
        double fraction = p;
        if (!m_rule.atlas && m_rule.timeLimited())
            fraction = std::max(fraction, seconds / m_rule.timeLimitSeconds);
        m_shown = std::max(m_shown, std::min(fraction, kRunningCap));
        // Before a whole sample per pixel the render still draws its
        // navigation images, whose pace is not the render's. The uniform
        // phase's pace foretells the end at the sample limit, unless a noise
        // target will end the render long before it.
        bool const uniformForetells = !m_rule.noiseTarget || s.samplesLimit <= kUniformReach;
        int phase = RemainingTime::kNoEstimate;
        if (m_rule.atlas)
            phase = m_rule.endless() ? RemainingTime::kNoEstimate : kAtlasPhase;
        else if (s.samplesPerPixel >= 1.0 && report.benchmark() == 0)
            phase = kAdaptivePhase;
        else if (s.samplesPerPixel >= 1.0 && uniformForetells)
            phase = kUniformPhase;
        m_remaining.add(seconds, p, phase);
        text = runningLine(report, m_shown);
    }
    // The same line again tells nothing (a log file would fill with it).
    if (text == m_last)
        return;
    m_last = text;
    m_console.progress(text);
    if (ended) {
        m_console.endProgress();
        explainEnd(s);
    }
}

std::string ProgressLine::runningLine(Progress const& report, double fraction)
{
    Progress::Sampling const s = report.sampling();
    std::string const samples = formatSamples(s.samplesPerPixel) + " spp";
    std::string const elapsed = " | elapsed " + formatSeconds(double(report.elapsed()));
    if (m_rule.endless())
        return samples + elapsed + " | until stopped";
    double const left = m_remaining.secondsLeft();
    return percentOf(fraction, "%5.1f%%") + " | " + samples + limitOf(s) + elapsed + " | left " +
           (left < 0.0 ? std::string("?") : formatSeconds(left));
}

bool ProgressLine::closed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

unsigned int ProgressLine::outcome()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
}

void ProgressLine::closeStopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    Progress::Sampling s = m_sampling;
    s.outcome = Progress::kStopped;
    m_console.progress(endLine(s, m_elapsed));
    m_console.endProgress();
}

std::string ProgressLine::endLine(Progress::Sampling const& s, unsigned long long seconds)
{
    std::string const samples = formatSamples(s.samplesPerPixel) + " spp";
    std::string const elapsed = " | elapsed " + formatSeconds(double(seconds));
    if (s.outcome == Progress::kStopped) {
        // What the image holds, and how far the render had come: the last
        // report may hold samples no running line showed yet.
        double done = m_shown;
        if (s.samplesLimit != 0 && s.samplesLimit != kNoLimit)
            done = std::max(done, std::min(s.samplesPerPixel / double(s.samplesLimit), kRunningCap));
        std::string const share = m_rule.endless() ? std::string() : " (" + percentOf(done, "%.1f %%") + ")";
        return "stopped at " + samples + share + elapsed;
    }
    return percentOf(1.0, "%5.1f%%") + " | " + samples + limitOf(s) + elapsed;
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
    default: break; // the limit reached, or a stop, which the last line shows
    }
}

} // namespace quelt_render
