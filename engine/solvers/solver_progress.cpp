// Progress levels and the three progress reports of a solver.
//
// Levels put samples per pixel on a logarithmic scale: level 1 is one
// sample, level 100 a million. Callers that need a whole level truncate;
// callers that need the samples of a level take the ceiling.

#include "engine/solvers/solver_old.h"

#include "engine/base/quelt_observer.h"
#include "engine/base/scene_view.h"
#include "quelt_sdk/handles/progress.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

using quelt_sdk::Progress;

// Seconds or a rate as the report carries them: at least 0, to the nearest
// whole number (halves away from zero). A value that is not finite, as an
// estimate made before any time has passed, is no estimate.
unsigned long long wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds >= double(Progress::kNoEstimate))
        return Progress::kNoEstimate;
    return seconds > 0.0 ? static_cast<unsigned long long>(std::llround(seconds)) : 0;
}

// A running render never reports itself complete.
constexpr double kRunningFraction = 0.9999;

unsigned long long wholeRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0 ? static_cast<unsigned long long>(std::llround(rate)) : 0;
}

} // namespace

double SolverOld::ComputeNumSamplesFromLevel(double level)
{
    return std::exp(level * 0.11090129024636576) * 15.262480865371288 - 16.05253505031644;
}

double SolverOld::ComputeLevelFromSamples(double samples)
{
    return std::log(samples * 0.065520147662814 + 1.0517644668592305) * 9.017027644840859;
}

void SolverOld::showRireriProgress(float progress, unsigned int benchmark, int targetNoise)
{
    auto const elapsed = static_cast<unsigned long long>(renderTimer.elapsed());
    Progress const report(String("Rireri"), progress, elapsed, benchmark, targetNoise, sampling);
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onProgress(name, report); });
}

void SolverOld::showProgress(bool forHost, unsigned int outcome)
{
    double const t = renderTimer.elapsed();
    double const pixels = camera ? double(camera->sensor.regionSize.x) * double(camera->sensor.regionSize.y) : 0.0;

    // Without a pixel there is nothing to divide the samples by: the report
    // then carries no estimate and no fraction rather than a NaN.
    bool const measurable = samples == 0 || pixels > 0.0;
    double passes = iterations;
    double passesAtResume = resumedIterations;
    if (samples != 0 && measurable) {
        passes = double(samples) / pixels;
        passesAtResume = double(samplesAtResume) / pixels;
    } else if (!measurable) {
        passes = 0.0;
        passesAtResume = 0.0;
    }
    double const newPasses = passes - passesAtResume;

    double const level = ComputeLevelFromSamples(passes);
    double const nextLevelPasses = ComputeNumSamplesFromLevel(std::trunc(level) + 1.0);

    double const none = double(Progress::kNoEstimate);
    double toEnd = none;
    if (!measurable || abortRequested)
        toEnd = none;
    else if (stopAtRequestedTime())
        toEnd = double(parameters.renderSeconds) - t;
    else if (newPasses >= 1.0 && parameters.renderLevelSamples <= 999999)
        toEnd = (double(parameters.renderLevelSamples) - passesAtResume) * t / newPasses - t;

    double const toNextLevel =
        measurable && newPasses >= 1.0 ? (nextLevelPasses - passesAtResume) * t / newPasses - t : none;

    double fraction = 0.0;
    if (measurable)
        fraction = stopAtRequestedTime() ? t / double(parameters.renderSeconds)
                                         : passes / double(parameters.renderLevelSamples);
    double const rate = measurable ? newPasses * pixels / (1000.0 * t) : 0.0;

    double const elapsed = double(resumedSeconds) + t;
    unsigned long long const seconds = elapsed > 0.0 ? static_cast<unsigned long long>(elapsed) : 0;
    String const name = passName();

    // What a host's progress line reads: the samples per pixel against the
    // level's, and a fraction that reaches 1 only in the last report.
    Progress::Sampling s;
    s.samplesPerPixel = passes;
    bool const byLevel = stopAtRequestedLevel() && parameters.renderLevelSamples != kNoSampleLimit;
    s.samplesLimit = byLevel ? parameters.renderLevelSamples : 0;
    s.shareAtLimit = byLevel && passes >= double(parameters.renderLevelSamples) ? 1.0 : 0.0;
    s.outcome = outcome;
    double shown = std::clamp(fraction, 0.0, kRunningFraction);
    if (outcome == Progress::kSampleLimit || outcome == Progress::kTimeLimit || outcome == Progress::kStopped)
        shown = 1.0;
    Progress const timed(String("Atlas"), shown, seconds, wholeRate(rate), -1, s);
    if (forHost)
        notifyObservers([&](QueltObserver* o) { o->onProgress(name, timed); });

    Progress const report(String("Atlas"), fraction, static_cast<unsigned long long>(level + 0.0001), seconds,
                          wholeSeconds(toNextLevel), wholeSeconds(toEnd), wholeRate(rate));
    notifyObservers([&](QueltObserver* o) { o->onProgress(name, report); });
}

void SolverOld::notifyProgressQsi(float progress, unsigned int step, unsigned int count)
{
    String label("Post-process");
    if (count >= 2)
        label = String::format("Post-process %u/%u", step, count);
    Progress const report(label, progress);
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onProgress(name, report); });
}

} // namespace tq::quelt
