// The Atlas solver's render thread: the wavelength sets, the film's state at
// the start, the iteration loop with its pool runs and bookkeeping (sample
// counts, caustic radii and photon map, stop tests, progress, display, image
// and render-state writes), and the end of the render.
//
// The workers sleep between pool runs; only then does this thread read their
// counts or change what they read. Stop and abort requests are honoured
// between runs: a run always completes.

#include "engine/solvers/tiki.h"

#include "core/system/tq_logging.h"
#include "engine/atlas/statistics.h"
#include "engine/colour/colour_conversion.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace tq::quelt {

namespace {

// Lower bound of a progress report's interval, in seconds of render time.
constexpr float kProgressSeconds = 1.0f;

char const* const kFloatingPointErrorText =
    "A floating point error has occurred. This means the scene contains some context that Quelt has not "
    "handled properly. Please save the scene as .QSZ right away and contact us through the project's issue "
    "tracker, attaching the scene.";

// The iteration count from which the next image or render-state file is
// due: the samples per pixel of the level one above the current one.
std::uint32_t nextThreshold(std::uint32_t iterations)
{
    double const level = SolverOld::ComputeLevelFromSamples(double(iterations)) + 1.0;
    return static_cast<std::uint32_t>(std::lround(std::ceil(SolverOld::ComputeNumSamplesFromLevel(level))));
}

// The film's guide images, the optional buffer whose presence the
// render-state header records: a final image generation may create them.
bool hasGuideImages(QsiOld const& film)
{
    return film.buffers.denoiser.albedo.data != nullptr;
}

// The surfaces of a material that answers only the path tracer (the form
// the engine scene builds for it, Material::atlasSampling) would render
// black: named once per render, with the number of others like it.
void warnOfMaterialsWithoutAtlasSampling(SceneView const& scene)
{
    std::unordered_set<Material const*> found;
    Material const* first = nullptr;
    auto check = [&](Material const* m) {
        if (m == nullptr || m->atlasSampling || !found.insert(m).second)
            return;
        if (first == nullptr)
            first = m;
    };
    for (std::uint64_t i = 0; i < scene.instances.size; ++i) {
        Instance const* instance = scene.instances.data[i];
        if (instance == nullptr)
            continue;
        check(instance->material);
        for (std::uint64_t k = 0; k < instance->materialsPerElement.size; ++k)
            check(instance->materialsPerElement.data[k]);
    }
    if (first == nullptr)
        return;
    String const name = first->node.isNull() ? String("(unnamed)") : first->node.name();
    if (found.size() == 1)
        logWarning("Atlas: the material '%s' has no Atlas sampling; its surfaces render black.", name.buf());
    else
        logWarning("Atlas: the material '%s' and %llu others have no Atlas sampling; their surfaces render black.",
                   name.buf(), static_cast<unsigned long long>(found.size() - 1));
}

} // namespace

void Tiki::render()
{
    showProgress(true);
    ThreadOld::SetMxcsrState(true);
    ThreadOld::SetPriorityLow();

    if (scene == nullptr || scene->renderData.emitters.size == 0)
        tikiMode = kTikiPpt;
    if (scene != nullptr)
        warnOfMaterialsWithoutAtlasSampling(*scene);

    ColorConversion const conversion(ColorConversion::CIE_1964_10deg);
    bool const tables = SpectralConversion::ComputeVectorizedData_1964(spectralTable, conversion.spectrumToXyz, 0);

    if (film.loaded)
        samples = film.computeNumSamples();
    Statistics::_Stats.clearCounters();
    if (film.loaded)
        film.loaded = false;
    else
        film.clear();

    if (!tables) {
        // Logged by the table's builder.
        failed = true;
        notifyError(String("Cannot render: the wavelength sets cannot be allocated."));
    } else if (pool.workers.size == 0) {
        failed = true;
        notifyError(String("Cannot render: no worker thread could be created."));
    } else {
        renderTimer.start();
        (void)iterate();
        renderTimer.stop();
    }

    // The last report says why the render ended, so that a host can close
    // its progress line.
    unsigned int outcome = quelt_sdk::Progress::kRunning;
    if (abortRequested)
        outcome = quelt_sdk::Progress::kAborted;
    else if (stopRequested)
        outcome = quelt_sdk::Progress::kStopped;
    else if (!failed)
        outcome = stopAtRequestedTime() && renderTimer.elapsed() > parameters.renderSeconds
                      ? quelt_sdk::Progress::kTimeLimit
                      : quelt_sdk::Progress::kSampleLimit;
    showProgress(true, outcome);
    (void)pool.join();
    pool.free();

    aborted = abortRequested;
    stopped = stopRequested && !aborted;
    notifyEnd();
}

bool Tiki::reachedEnd(bool byLevel, bool byTime) const
{
    if (stopRequested)
        return true;
    if (byTime && renderTimer.elapsed() > parameters.renderSeconds)
        return true;
    if (!byLevel)
        return false;
    uint2 const region = camera ? camera->sensor.regionSize : uint2{0, 0};
    std::uint32_t const pixels = region.x * region.y;
    // A region without a pixel has nothing left to render.
    if (pixels == 0)
        return true;
    return double(samples) / double(pixels) >= double(parameters.renderLevelSamples);
}

bool Tiki::runIteration(bool run)
{
    for (TikiThread& worker : pool.workers) {
        uint2 const origin = worker.bandOrigin;
        uint2 const end{origin.x + worker.bandSize.x, origin.y + worker.bandSize.y};
        bool const empty = worker.bandSize.x == 0 || worker.bandSize.y == 0;
        worker.setJob(origin, end, iterations, empty ? 0 : passesPerIteration);
        worker.passSamples = 0;
    }
    extraTimer.resume();
    bool const ok = !run || pool.start(true);
    extraTimer.stop();
    // A cycle without a run completed no pass.
    if (!ok || !run)
        return ok;
    for (TikiThread const& worker : pool.workers)
        samples += worker.passSamples;
    iterations += passesPerIteration;
    return true;
}

bool Tiki::iterate()
{
    // The quality ending mode is not honoured here.
    bool const byLevel = stopAtRequestedLevel();
    bool const byTime = stopAtRequestedTime();
    ThreadOld::SetExecutionState();
    status = String();

    if (resumed) {
        iterations = static_cast<std::uint32_t>(film.header.iterations);
    } else {
        samples = 0;
        iterations = 0;
    }
    passesPerIteration = 1;
    // One sequence for all merges of the render.
    Rng mergeRng;
    mergeRng.state = kMergeState;
    mergeRng.increment = kMergeIncrement;

    // A resumed render may already be at its target: the cycle below then
    // only writes what is due.
    bool const doneAtEntry = reachedEnd(byLevel, byTime);
    causticsPreprocess(spectralTable.data[0]);
    float lastProgress = 0.0f;

    for (;;) {
        if (!runIteration(!doneAtEntry)) {
            failed = true;
            notifyError(String(kFloatingPointErrorText));
            return false;
        }

        maxCausticRadius = std::max(causticRadii.maximumValue(), kMinCausticRadius);
        float smallest = 0.f;
        float largest = 0.f;
        float smallestMin = 0.f;
        causticGatherMap.info(smallest, largest, smallestMin);

        if (abortRequested)
            return false;
        if (stopRequested && interactive)
            return false;
        createPhotonMapFromMerging();
        if (abortRequested)
            return false;

        bool const reached = reachedEnd(byLevel, byTime);
        float const elapsed = renderTimer.elapsed();

        bool const show = shouldShowDisplay();
        bool const saveImage = shouldSaveImage(reached, true);
        bool const saveQsi = shouldSaveQsi(reached);
        bool const postProcess = shouldDenoise(reached) || film.numStages(false) > 1;

        if (elapsed > lastProgress + kProgressSeconds || show || saveImage) {
            lastProgress = std::trunc(elapsed);
            showProgress(true);
        }
        if (show || saveImage)
            onUpdateDisplay(reached && !postProcess, shouldDenoise(writeRequested));
        if (saveImage) {
            if (abortRequested)
                return false;
            writeImage(reached, nullptr, String(), postProcess ? String("_nopost") : String());
            imageTimer.start();
            nextImageIteration = nextThreshold(iterations);
        }
        if (saveQsi) {
            if (abortRequested)
                return false;
            writeQsi();
            nextQsiIteration = nextThreshold(iterations);
        }
        if (reached)
            return finish(postProcess, saveQsi);
        guiding.merge(mergeRng, iterations);
    }
}

bool Tiki::finish(bool postProcess, bool savedQsi)
{
    renderTimer.stop();
    if (abortRequested)
        return false;
    // Without post-processing the image of the last cycle is the final one.
    if (!postProcess)
        return false;
    bool const hadGuides = hasGuideImages(film);
    onUpdateDisplay(true, shouldDenoise(true));
    if (abortRequested)
        return false;
    writeImage(true, nullptr, String(), String());
    // The final image may have made the guide images: the render-state file
    // written in the last cycle is then written again to carry them.
    if (!hadGuides && savedQsi && hasGuideImages(film) && !abortRequested)
        writeQsi();
    return false;
}

void Tiki::writeQsi()
{
    // A render without a scene hash has no render-state file to resume
    // from or save to: saving is not attempted rather than logged as failed.
    if (abortRequested || interactive || util::devMode() || stateFilePath.isEmpty())
        return;
    String const path = stateFilePath;
    film.header.sceneHash = sceneHash;
    film.header.iterations = iterations;
    auto const its = static_cast<unsigned long long>(iterations);
    auto const hash = static_cast<unsigned long long>(sceneHash);
    // A save to the temporary file is renamed to the pass's own file when
    // the render is done with it, and that rename names the file saved.
    bool const temporary = path == sdkScene.qsiTempPath(pass);
    String reason;
    if (!film.save(pass, path, &reason))
        // The samples since the last save are lost to the next run: a
        // failure of the pass, which the host reports and counts as one,
        // with what the system said.
        notifyError(String::format("Failed to save QSI: %s [%llu %llu]: %s", path.buf(), its, hash, reason.buf()));
    else if (temporary)
        logDevInfo("Saved QSI: %s [%llu %llu]", path.buf(), its, hash);
    else
        logInfo("Saved QSI: %s [%llu %llu]", path.buf(), its, hash);
    qsiTimer.start();
}

} // namespace tq::quelt
