// The path tracer's progress reports: one fraction for the whole render that
// only rises, and what the film actually holds (mean samples per pixel, the
// limit, the pixels that reached it and, at the end, why the render ended).
// Reports are made by the solver thread between iterations, while the path
// threads sleep, so the film's counts are still.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/rireri/cpu/rireri_cpu_dummy.h"

#include <algorithm>

namespace tq::quelt::rireri::cpu {

namespace {

using quelt_sdk::Progress;

// A running render never reports itself complete.
constexpr float kRunningCap = 0.9999f;

} // namespace

void Solver::RenderProgress::reset()
{
    shown = 0.0f;
    adaptiveFrom = -1.0f;
}

float Solver::RenderProgress::uniform(double samples, std::uint32_t limit)
{
    float const f = limit > 0 ? static_cast<float>(samples / double(limit)) : 0.0f;
    shown = std::max(shown, std::min(f, kRunningCap));
    return shown;
}

float Solver::RenderProgress::adaptive(float estimate, double samples, std::uint32_t limit)
{
    if (adaptiveFrom < 0.0f)
        adaptiveFrom = shown;
    float const f = adaptiveFrom + (1.0f - adaptiveFrom) * std::clamp(estimate, 0.0f, 1.0f);
    // No pixel takes more than the limit, so the samples taken are never
    // more of the work than is done: a floor under the estimate.
    float const taken = limit > 0 ? static_cast<float>(samples / double(limit)) : 0.0f;
    shown = std::max(shown, std::min(std::max(f, taken), kRunningCap));
    return shown;
}

Progress::Sampling Solver::filmSampling(unsigned int outcome) const
{
    Progress::Sampling s;
    s.samplesLimit = parameters.samplesLimit;
    s.outcome = outcome;
    Vector2d<unsigned int, true> const& counts = film.sampleCounts;
    std::uint32_t const x0 = std::min(region[0].x, counts.width);
    std::uint32_t const y0 = std::min(region[0].y, counts.height);
    std::uint32_t const x1 = std::min(region[0].x + region[1].x, counts.width);
    std::uint32_t const y1 = std::min(region[0].y + region[1].y, counts.height);
    if (counts.data == nullptr || x1 <= x0 || y1 <= y0)
        return s;
    std::uint64_t total = 0;
    std::uint64_t atLimit = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            unsigned int const n = counts(x, y);
            total += n;
            atLimit += n >= parameters.samplesLimit ? 1u : 0u;
        }
    }
    double const pixels = double(x1 - x0) * double(y1 - y0);
    s.samplesPerPixel = double(total) / pixels;
    s.shareAtLimit = double(atLimit) / pixels;
    return s;
}

void Solver::resetProgress()
{
    renderProgress.reset();
    // The film still holds the counts of the last render until production
    // clears it: this render has sampled nothing yet.
    Progress::Sampling& s = owner->sampling;
    s = Progress::Sampling();
    s.samplesLimit = parameters.samplesLimit;
}

void Solver::reportUniformProgress(unsigned int benchmark)
{
    RireriCpuDummy& base = *owner;
    base.sampling = filmSampling(Progress::kRunning);
    float const f = renderProgress.uniform(base.sampling.samplesPerPixel, parameters.samplesLimit);
    base.showRireriProgress(f, benchmark, 0);
}

void Solver::reportAdaptiveProgress(float estimate)
{
    RireriCpuDummy& base = *owner;
    base.sampling = filmSampling(Progress::kRunning);
    base.showRireriProgress(
        renderProgress.adaptive(estimate, base.sampling.samplesPerPixel, parameters.samplesLimit), 0, 0);
}

void Solver::reportEnd(float code, unsigned int outcome)
{
    RireriCpuDummy& base = *owner;
    base.sampling = filmSampling(outcome);
    if (outcome == Progress::kNoiseTarget && base.sampling.shareAtLimit >= 1.0)
        base.sampling.outcome = Progress::kSampleLimit;
    base.showRireriProgress(code, 0, 0);
}

} // namespace tq::quelt::rireri::cpu
