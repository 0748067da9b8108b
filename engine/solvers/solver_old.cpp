// The solver's lifecycle: construction, binding to the engine scene, the
// start sequence, the stop criteria, stop and abort requests and the
// notifications of start, end and errors.

#include "engine/solvers/solver_old.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "engine/base/quelt_observer.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"
#include "quelt_sdk/interfaces/scene.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tq::quelt {

namespace {

// An interactive image this small renders fastest on one thread.
constexpr std::uint64_t kSingleThreadPixels = 4096;

} // namespace

SolverOld::SolverOld(quelt_sdk::Node passNode) : pass(std::move(passNode)) {}

SolverOld::~SolverOld()
{
    if (renderThread.joinable())
        renderThread.join();
    unsubscribeAll();
}

String SolverOld::onComputeDevRenderInfoString(bool) const
{
    return String();
}

String SolverOld::passName() const
{
    return pass.name();
}

void SolverOld::initialize(SceneView const& engineScene)
{
    {
        // A host thread's pixel query may read these while a restart binds
        // the solver on the render queue's thread.
        std::lock_guard<std::mutex> lock(m_bindingMutex);
        scene = &engineScene;
        camera = engineScene.camera;
    }
    sdkScene = engineScene.sdkScene;

    quelt_sdk::interfaces::IScene* sdk = sdkScene.get();
    long long const threads = sdk ? sdk->numThreads(interactive) : os::numLogicalProcessors(0);
    numThreads = static_cast<std::uint32_t>(std::max(threads, 1LL));
    util::adjustNumThreadsForMacos(numThreads);

    if (interactive) {
        hostId = 0;
        if (camera && std::uint64_t(camera->sensor.resolution.x) * camera->sensor.resolution.y < kSingleThreadPixels)
            numThreads = 1;
    } else {
        Timer::Tick now;
        now.capture();
        hostId = now.tick;
        if (util::devMode()) {
            hostId = 0;
            logWarning("Forcing SolverOld iHost to 0.");
        }
    }

    film.setScene(sdkScene);
    outputPath = sdkScene ? sdkScene.get()->outputPath(pass.get()) : String();
    // Recomputed for every render: the output path it derives from may have
    // changed since the last one.
    denoisedOutputPath = String();
    computeDenoisedOutputPath();
    film.setScene(quelt_sdk::Scene());

    nextImageIteration = 0;
    nextQsiIteration = 0xFFFFFFFFu;
    stopRequested = false;
    failed = false;
    resumed = false;
    ended = false;
    clearEndReported();
    sceneHash = 0;
    stateFilePath = String();
}

void SolverOld::start(SceneView const& engineScene, unsigned long long hash)
{
    clearRuntimeAsserts();
    initialize(engineScene);
    loadQsi(hash);

    parameters.renderId = 0;
    if (util::devMode() && !interactive)
        parameters.renderId = util::devNextRenderId();

    stopRequested = false;
    abortRequested = false;
    ended = false;
    clearEndReported();
    sampling = quelt_sdk::Progress::Sampling();
    {
        std::lock_guard<std::mutex> lock(m_writtenMutex);
        m_written = StringVector();
    }

    nextImageIteration = static_cast<std::uint32_t>(writeImgFromIteration());
    nextQsiIteration = static_cast<std::uint32_t>(writeQsiFromIteration());
    totalTimer.start();

    std::uint32_t const width = camera ? camera->sensor.resolution.x : 0;
    std::uint32_t const height = camera ? camera->sensor.resolution.y : 0;
    pixelSizeX = width ? 1.0f / static_cast<float>(width) : 0.0f;
    pixelSizeY = height ? 1.0f / static_cast<float>(height) : 0.0f;

    // The render threads read and restart these timers from their first
    // iteration on, so they start before the threads do.
    qsiTimer.start();
    imageTimer.start();

    onCreate();
    onCreateThreads(numThreads);
    onStart();
}

bool SolverOld::stopAtRequestedQuality() const
{
    return parameters.endingMode == SolverParameters::kQuality;
}

bool SolverOld::stopAtRequestedLevel() const
{
    return parameters.endingMode == SolverParameters::kLevel || parameters.endingMode == SolverParameters::kFirst;
}

bool SolverOld::stopAtRequestedTime() const
{
    return parameters.endingMode == SolverParameters::kTime || parameters.endingMode == SolverParameters::kFirst;
}

void SolverOld::stopRequest()
{
    // The exchange lets exactly one of several racing callers notify.
    if (ended || stopRequested.exchange(true))
        return;
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onStop(name); });
}

void SolverOld::abortRequest()
{
    if (ended || abortRequested.exchange(true))
        return;
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onAbort(name); });
}

void SolverOld::notifyStart()
{
    String const name = passName();
    notifyObservers([&](QueltObserver* o) { o->onStart(name); });
}

void SolverOld::notifyEnd()
{
    ended = true;
    // A write asked for after the last image but before the end (also one
    // an observer recorded from inside the last delivery) would otherwise
    // wait for an image that never comes: it is done now, as every request
    // after the end is. A display asked for then has had the final image.
    serveRecordedRequests(false);
    if (!interactive) {
        String const name = passName();
        notifyObservers([&](QueltObserver* o) { o->onEnd(name); });
    }
    // Last, and notified under the lock: a woken waiter may take the solver
    // down as soon as it holds the lock, and nothing here touches the solver
    // after that.
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_endReported = true;
    m_endChanged.notify_all();
}

void SolverOld::clearEndReported()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_endReported = false;
}

bool SolverOld::waitForEnd(std::chrono::steady_clock::duration timeout) const
{
    std::unique_lock<std::mutex> lock(m_endMutex);
    return m_endChanged.wait_for(lock, timeout, [this] { return m_endReported; });
}

void SolverOld::notifyError(String message)
{
    ObserverSystem::notifyError(passName(), message);
}

} // namespace tq::quelt
