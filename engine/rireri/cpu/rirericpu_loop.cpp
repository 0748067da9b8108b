// The production loop of the path tracer: one render from its constants to
// the final images, files and statistics. Only the solver thread runs it; the
// path threads sample between a launch and the end of its wait, and every
// change made here happens while they sleep.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/camera/camera.h"
#include "engine/rireri/cpu/rirericpu_camera.h"
#include "engine/base/scene_view.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/threads/types_old.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt::rireri::cpu {

namespace {

quelt_sdk::Input input(quelt_sdk::Node const& node, char const* name)
{
    return node ? node.findInput(String(name)) : quelt_sdk::Input();
}

String readText(quelt_sdk::Node const& node, char const* name, char const* fallback)
{
    quelt_sdk::Input const in = input(node, name);
    return in ? in.asString(true) : String(fallback);
}

// The film's output depth asks for the 32-bit final image.
bool wants32Bit(quelt_sdk::Node const& renderPass)
{
    quelt_sdk::Input const in = input(renderPass, "outputDepth");
    return in && in.asUInt(true) == 32;
}

} // namespace

// ---- Limits -----------------------------------------------------------------------------

float Solver::NoiseThreshold(int targetNoise)
{
    float const base = 1.0f / (1.015f + 0.01f * static_cast<float>(targetNoise));
    float power = 1.0f;
    for (int i = 0; i < targetNoise; ++i)
        power *= base;
    return std::exp2(-3.1844246f * power);
}

unsigned int Solver::Benchmark(uint2 regionSize, std::uint32_t uniformSamples, double seconds)
{
    if (seconds <= 0.0)
        return 0;
    float const pixels = static_cast<float>(regionSize.x * regionSize.y);
    double const samples = static_cast<double>(pixels * static_cast<float>(uniformSamples));
    double const b = samples / (seconds * 1000.0);
    return b >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(b);
}

// ---- Progress estimate ------------------------------------------------------------------

void Solver::ProgressEstimate::reset(uint2 regionSize, float threshold, float limitSeconds)
{
    regionPixels = regionSize.x * regionSize.y;
    inverseRegionPixels = regionPixels ? 1.0f / static_cast<float>(regionPixels) : 0.0f;
    noiseThreshold = threshold;
    timeLimit = limitSeconds;
    firstProgress = 0.0f;
    progressScale = 1.0f;
    lastRawProgress = 0.0f;
    displayedProgress = 0.0f;
}

bool Solver::ProgressEstimate::step(Figures const& f, float& progress)
{
    if (f.unconverged == 0 || f.elapsed >= timeLimit) {
        lastRawProgress = displayedProgress = 1.0f;
        progress = 1.0f;
        return true;
    }
    float const ps =
        static_cast<float>(static_cast<double>(f.samplesUnconverged) /
                           (static_cast<double>(f.maxSamples) * static_cast<double>(f.unconverged)));
    float const tf = std::clamp(f.elapsed / timeLimit, 0.0f, 0.9999f);
    float const share = static_cast<float>(f.alive) / static_cast<float>(regionPixels);
    float const a = share * share;
    float const b = std::clamp((f.averageNoise - noiseThreshold) / (1.0f - noiseThreshold), 0.0f, 1.0f);
    float const c = static_cast<float>(regionPixels - f.unconverged) * inverseRegionPixels;
    float const q = c + (1.0f - (b + c)) * a;
    float raw = std::max(std::max(ps, tf), q);

    float factor;
    if (raw > lastRawProgress) {
        if (firstProgress == 0.0f) {
            firstProgress = raw;
            // A first value of 1 leaves nothing to normalise: the scale stays
            // 1 instead of dividing by zero.
            progressScale = raw < 1.0f ? 1.0f / (1.0f - raw) : 1.0f;
        }
        lastRawProgress = raw;
        factor = 0.75f;
    } else {
        raw = lastRawProgress;
        factor = lastRawProgress <= 0.999f ? 0.01f : 100.00128937f * lastRawProgress - 99.89128876f;
    }
    float const d = displayedProgress + factor * ((raw - firstProgress) * progressScale - displayedProgress);
    displayedProgress = std::max(tf, d);

    if (f.alive == 0 || displayedProgress == 1.0f) {
        progress = 1.0f;
        return true;
    }
    progress = displayedProgress;
    return false;
}

// ---- Iterations -------------------------------------------------------------------------

bool Solver::launchIteration()
{
    // From 1: a slot that never read a camera holds 0.
    static std::atomic<std::uint64_t> launches{0};
    cameraEpoch = launches.fetch_add(1, std::memory_order_relaxed) + 1;
    primaryCounter.exchange(0);
    iterationCut.store(false, std::memory_order_relaxed);
    luminanceMerged = false;
    // Ranges left over from an aborted iteration are not this one's work,
    // and no thread may take a share of them.
    for (Thread& t : threads.threads) {
        t.primary.rangeBegin = t.primary.rangeEnd;
        t.primary.samplesLeft = 0;
    }
    // After the first phase the shared counter runs over the pick order:
    // every pixel still taking samples is picked once per iteration.
    adaptivePicks = static_cast<std::uint32_t>(viewport.vPixelsAlive.size);
    pathThreadsWorking = threads.launch([this](Thread& t) { startThread(t); });
    return pathThreadsWorking;
}

void Solver::waitIteration(bool serve)
{
    RireriCpuDummy const& base = *owner;
    for (;;) {
        bool const finished = threads.finishedWithin(1);
        if (finished)
            pathThreadsWorking = false;
        // The first phase's iterations and the first production iteration
        // each give every pixel (of a level) one sample and are never cut:
        // a cut one would leave pixels without any, black in the image.
        bool const whole = iteration.state == IterationControl::NAVIGATION ||
                           (iteration.state == IterationControl::PRODUCTION_STARTUP && iteration.iterations == 0);
        // The clock is read only under a time limit: this runs every
        // millisecond of every render.
        if (!finished && !whole && !iterationCut.load(std::memory_order_relaxed) &&
            (base.stopRequested || (std::isfinite(cutAtSeconds) && base.renderTimer.elapsed() >= cutAtSeconds)))
            iterationCut.store(true, std::memory_order_relaxed);
        // Full batches go to the GPU film while the threads work; the last,
        // partly filled one once they are idle.
        if (gpuFed) {
            if (iteration.state == IterationControl::NAVIGATION)
                processPendingImageSamplesIPR(finished);
            else
                processPendingImageSamplesPRO(finished);
        }
        if (serve)
            processPendingImageRequests(film.threads);
        if (finished)
            return;
    }
}

// ---- The render -------------------------------------------------------------------------

void Solver::start()
{
    RireriCpuDummy& base = *owner;
    film.camera.setScene(base.sdkScene);

    ThreadOld::SetMxcsrState(true);
    ThreadOld::SetPriorityBelowNormal();
    ThreadOld::SetExecutionState();

    bool const timeLimited = !interactive && base.stopAtRequestedTime();
    cutAtSeconds = timeLimited ? base.parameters.renderSeconds : std::numeric_limits<float>::infinity();

    // Render constants the path stages read.
    // A camera whose lens is not set up cannot make a single ray: the render
    // fails and says why.
    if (!cameraCanRender())
        return;
    {
        float const p = static_cast<float>(camera->onPdfInverseLensPoint());
        // The paths start only on the rendered part of the film: a region's
        // share of the sensor is the area their weight spreads the response
        // over, or its pixels come out darker by that share.
        float const area =
            static_cast<float>(camera->onGetSensorArea() * double(camera->sensor.regionFraction));
        initialCameraWeight = area > 0.0f ? p * 112800.0f / area : 0.0f;
        float const g = parameters.clampGlossyInd /
                        (camera->onGetSensorIso() * 0.01f * camera->onGetShutterSpeed());
        clampGlossy = std::isnan(g) ? 1.0e24f : std::clamp(g, 1.0e-24f, 1.0e24f);
    }
    bounceLimitsCopy[0] = parameters.bouncesDiffuse;
    bounceLimitsCopy[1] = parameters.bouncesGlossy;
    bounceLimitsCopy[2] = parameters.bouncesRefraction;
    bounceLimitsCopy[3] = parameters.bouncesScattering;
    bounceLimitsCopy[4] = parameters.bouncesVolumetric;

    // The sample cap and the noise threshold came with the pass's settings
    // (setParameters, at this start).
    int const noiseTarget = targetNoise();

    base.renderTimer.start();
    base.imageTimer.start();
    resetProgress();

    iteration.start(true, 0);
    bool const navigated = startNavigation(film.threads);
    // A stop in the first iteration leaves the later levels to finish.
    finishNavigationBuild();
    if (!navigated)
        return;
    // A final render does not come back to its first phase before the next
    // start, which builds the tables again: their 20 MiB at 512² go now
    // rather than stay to the end, where the film, the written image and the
    // image library meet at the render's peak. An interactive render keeps
    // them for its frequent restarts.
    if (!interactive)
        releaseNavigation();

    // ---- Production set-up
    gpu.cleanProduction();
    logDevInfo("renderThreadPool.numThreads()    => %d", int(threads.threadCount));
    logDevInfo("renderThreadPool.numMaxThreads() => %d", int(threads.threads.size));
    // The passes start empty, with a depth range per path thread.
    for (Passes::Pass* p : passes.all)
        p->clear();
    unsigned int const maxThreads = static_cast<unsigned int>(threads.threads.size);
    for (Passes::Pass* p : passes.hitPasses)
        p->onInitializeThreads(maxThreads);
    for (Passes::Shadow* p : passes.shadowPasses)
        p->onInitializeThreads(maxThreads);
    film.clear();
    uint2 const fullSize = camera ? camera->sensor.resolution : uint2{0, 0};
    uint2 const regionSize{region[1].x, region[1].y};
    std::uint32_t const emitterCount = scene ? static_cast<std::uint32_t>(scene->renderData.emitters.size) : 0u;
    viewport.create(fullSize, region[0], regionSize, emitterCount, true, true, true);
    viewport.sensorNoise.maxSamples = parameters.samplesLimit;
    viewport.sensorNoise.threshold = guiding::SensorNoise::kThresholds[std::clamp(noiseTarget, 0, 15)];
    clearSampleImages(film.threads);
    progressEstimate.reset(regionSize, parameters.noiseThreshold,
                           timeLimited ? base.parameters.renderSeconds : 1.0e24f);

    Timer displayTimer(true);
    Timer viewTimer(true);
    Timer benchmarkTimer(true);
    Timer reportTimer(true);
    ImageFloat scratch;
    scratch.create(uint2{film.image1x1.width, film.image1x1.height});
    if (scratch.image.data != nullptr)
        std::fill(scratch.image.data, scratch.image.data + scratch.image.count, 0.0f);
    float progress = 0.0f;
    // Why the loop ended itself; kRunning when a request from outside did.
    unsigned int ending = quelt_sdk::Progress::kRunning;
    String const colorSpace = base.displayColorSpace();
    long long const saveImage = parameters.saveImage;

    // ---- Iterations
    for (;;) {
        launchIteration();
        waitIteration(true);
        // A cut iteration ends the render: its images come at the end.
        bool const cut = iterationCut.load(std::memory_order_relaxed);

        if (!base.abortRequested && !cut) {
            iteration.iterationEnded();
            if (iteration.requestToDisplay()) {
                if (displayTimer.elapsed() > 0.25f)
                    for (Passes::Pass const* p : passes.all)
                        if (writePass(p->node, colorSpace, film))
                            base.notify(film, p->node.name());
                mergeIlluminances(film.threads);
                generateImage(film.threads, iteration.state > 2 ? GENERATE_DISPLAY : GENERATE_DISPLAY_1X1,
                              shouldDenoise(false));
                if (displayTimer.elapsed() > 0.25f) {
                    base.notify(film, String());
                    displayTimer.start();
                }
            }
        }

        bool show = false;
        if (cut) {
            // Cut by the time limit, or by a stop, which ends the loop below.
            if (!base.stopRequested)
                ending = quelt_sdk::Progress::kTimeLimit;
            base.stopRequested = true;
        } else if (!base.abortRequested && iteration.state == IterationControl::PRODUCTION_ADAPTATIVE) {
            benchmarkTimer.stop();
            bool const finished = adaptiveStep(viewTimer, reportTimer, scratch, progress, show);
            if (finished) {
                bool const outOfTime = timeLimited && base.renderTimer.elapsed() >= base.parameters.renderSeconds;
                ending = outOfTime ? quelt_sdk::Progress::kTimeLimit : quelt_sdk::Progress::kNoiseTarget;
                base.stopRequest();
            }
        } else if (iteration.uniformSamples >= parameters.samplesLimit ||
                   (timeLimited && base.renderTimer.elapsed() >= base.parameters.renderSeconds)) {
            ending = iteration.uniformSamples >= parameters.samplesLimit ? quelt_sdk::Progress::kSampleLimit
                                                                         : quelt_sdk::Progress::kTimeLimit;
            base.stopRequested = true;
        }

        if (iteration.state >= IterationControl::PRODUCTION_UNIFORM && iteration.iterations % 32 == 0)
            iteration.adaptiveMultiplier = static_cast<std::uint16_t>(std::min(iteration.adaptiveMultiplier + 1, 4096));

        if (base.stopRequested || base.abortRequested)
            break;

        if (benchmarkTimer.stopTick == 0)
            reportUniformProgress(Benchmark(regionSize, iteration.uniformSamples, benchmarkTimer.elapsed()));
        else if (show)
            reportAdaptiveProgress(progress);

        if (interactive || saveImage <= 0 || base.imageTimer.elapsed() < static_cast<float>(saveImage) * 600.0f)
            continue;
        generateImage(film.threads, wants32Bit(base.pass) ? GENERATE_FINAL_32BIT : GENERATE_FINAL,
                      shouldDenoise(true));
        base.writeImage(true, nullptr, String(), String());
        base.imageTimer.start();
    }

    // ---- End
    base.renderTimer.stop();
    if (ending == quelt_sdk::Progress::kRunning)
        ending = base.abortRequested ? quelt_sdk::Progress::kAborted : quelt_sdk::Progress::kStopped;
    if (base.abortRequested) {
        if (progress == 0.0f)
            reportEnd(base.ended ? 1.0f : 3.0f, quelt_sdk::Progress::kAborted);
    } else {
        // An adaptive iteration that showed no image left the merged
        // luminance behind the sums: the final images would lose its
        // samples' brightness.
        if (!luminanceMerged)
            mergeIlluminances(film.threads);
        // From here on only the merged luminance is read; the noise-level
        // images (32 MiB at 512²) go before the final images and the files
        // are made, where the render's memory peaks.
        if (!interactive)
            releaseSampleImages();
        reportEnd(2.0f, ending);
        for (Passes::Pass const* p : passes.all) {
            quelt_sdk::Node const& node = p->node;
            if (!writePass(node, colorSpace, film))
                continue;
            base.notify(film, node.name());
            if (!interactive && saveImage >= 0) {
                unsigned long long depth = 8;
                String space("sRGB");
                if (node) {
                    quelt_sdk::Input const d = input(node, "outputDepth");
                    depth = d ? d.asUInt(true) : 8;
                    space = readText(node, "colorSpace", "sRGB");
                }
                // Each pass has a file of its own.
                if (film.saveImage(node, p->outputPath, depth, space, nullptr))
                    base.recordWrittenImage(p->outputPath);
                else
                    base.forgetWrittenImage(p->outputPath);
            }
        }
        bool const denoise = shouldDenoise(true);
        generateImage(film.threads, GENERATE_FINAL, denoise);
        base.notify(film, String());
        if (!interactive && saveImage >= 0) {
            if (wants32Bit(base.pass))
                generateImage(film.threads, GENERATE_FINAL_32BIT, denoise);
            // The file is written from the final image alone.
            film.releaseScratch();
            base.writeImage(true, nullptr, String(), String());
        }
        reportEnd(1.0f, ending);
    }

    if (util::devModeOmbrel() && threads.threadCount != 0)
        for (Thread const& t : threads.threads)
            if (t.timers != nullptr)
                timers.merge(*t.timers);
    statistics.report();
}

} // namespace tq::quelt::rireri::cpu
