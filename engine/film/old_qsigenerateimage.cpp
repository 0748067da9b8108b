// The legacy film's image entry point and its 1x1 road: the XYZ sums tone-
// mapped on the film's image pool, whose idle threads take over part of a
// busy thread's rows.

#include "engine/film/qsi_old.h"

#include "core/system/tq_process.h"
#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/solvers/solver_old.h"
#include "engine/threads/atomic.h"
#include "engine/util/logdev.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// The manager of the 1x1 pool sleeps at most this long between checks for a
// failed thread.
constexpr unsigned int kPoolWakeUpMilliseconds = 1000;

} // namespace

void QsiOld::ThreadPoolGenerateImage1x1::onStartThread(ThreadImageOld& thread)
{
    if (film != nullptr && tonemapping != nullptr)
        film->generateImageRegion1x1(thread, *tonemapping, exposure);
}

bool QsiOld::generateImage(bool useGpu, String colorSpace, Tonemapping const& tonemapping, float /*unused*/,
                           bool fullProcessing, bool denoise)
{
    // The counts outlive a release of the film, so a 1x1 set-up after a
    // production one still holds them: the sums tell the two apart.
    if (buffers.production.sampleCounts.data != nullptr && buffers.newProduction.xyzSums.data != nullptr)
        return generateProduction(useGpu, colorSpace, tonemapping, fullProcessing, denoise);

    Vector2d<float3, true>& image = buffers.image1x1;
    if (image.data == nullptr || image.height == 0 || image.width == 0)
        return false;
    unsigned int const cores = processors != 0 ? processors : std::max(os::numLogicalProcessors(0), 1);
    unsigned int n = std::min(cores, image.height);
    bool const report = fullProcessing && solver != nullptr;
    std::uint32_t const stages = numStages(denoise);
    // No iterations yet reads as one: the image of the first samples rather
    // than an infinite exposure.
    std::uint32_t const iterations = std::max<std::uint32_t>(std::uint32_t(header.iterations), 1u);
    float const e = exposure / float(iterations);

    if (report)
        solver->notifyProgressQsi(0.0f, 1, stages);

    util::adjustNumThreadsForMacos(n);
    if (!threads.create(n, kPoolWakeUpMilliseconds))
        return false;
    threads.film = this;
    threads.tonemapping = &tonemapping;
    threads.exposure = e;

    // Bands top to bottom; the band height drops by one for good once the
    // threads left cover the rows left with one row fewer each.
    std::uint32_t const height = image.height;
    std::uint32_t band = (height + n - 1) / n;
    std::uint32_t y = 0;
    for (unsigned int t = 0; t < n; ++t) {
        std::uint32_t const left = n - t;
        if (band > 1 && left * (band - 1) == height - y)
            --band;
        threads.workers[t].setJob(uint2{0, y}, uint2{image.width, y + band}, 0, 1);
        y += band;
    }

    if (!threads.start(true))
        return false;
    if (report)
        solver->showProgress();
    if (denoise)
        buffers.denoiser.compute1x1(useGpu, image);
    if (isAborting())
        return false;
    generateOutputImageRgba8(colorSpace, nullptr, true);
    return true;
}

void QsiOld::generateImageRegion1x1(ThreadImageOld& thread, Tonemapping const& tonemapping, float exposureIn)
{
    Vector2d<float3, true> const& sums = buffers.xyz1x1;
    Vector2d<float3, true>& image = buffers.image1x1;
    if (sums.data == nullptr || thread.passes.load(std::memory_order_relaxed) == 0)
        return;
    do {
        threads.onSplitJobIfRequested(thread);
        uint2 const p = thread.current;
        float3 const s = sums(p.x, p.y);
        float3 const t = tonemapping.onCompute(float3{s.x * exposureIn, s.y * exposureIn, s.z * exposureIn});
        Rgb const rgb = ColorConversion::XyzToRgb(Xyz{t.x, t.y, t.z});
        // A colour out of gamut is lifted until its smallest component is 0,
        // which keeps its differences, rather than having that one cut off.
        float const m = std::min({rgb.r, rgb.g, rgb.b});
        float const lift = m < 0.0f ? m : 0.0f;
        image(p.x, p.y) = float3{std::min(rgb.r - lift, 1.0f), std::min(rgb.g - lift, 1.0f), std::min(rgb.b - lift, 1.0f)};
    } while (thread.nextPixel());
}

} // namespace tq::quelt
