// Loading scenes, starting, stopping and pausing renders, the mode switches
// and display refreshes of the SDK engine.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "core/system/tq_log_errors.h"
#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <chrono>
#include <thread>

namespace tq::quelt_sdk::impl {

namespace {

constexpr char const* kSharedSceneType = "__cli__shared__scene__";

} // namespace

// ---- Loading ---------------------------------------------------------------------------

void Engine::unloadScene()
{
    running = false;
    renderCopyUnused = false;
    core->stop(true, false);
    notifyInteractiveEnd();
    core->deleteSolvers();
    clearImages();
    Scene const old = hostScene;
    notifyObservers([&](EngineObserver* o) { o->onSceneUnloading(old); });
}

bool Engine::loadScene(Scene scene)
{
    if (refuseInCallback("load a scene"))
        return false;
    if (scene.isNull()) {
        // An empty handle is no scene to render or edit: taking it would
        // leave the host an engine whose scene() answers nothing.
        logError("Cannot load an empty scene handle: the engine keeps the scene it has.");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (scene == hostScene)
        return true;
    unloadScene();

    hostScene.unsubscribe(this);
    hostScene = scene;
    hostScene.subscribe(this);

    if (!queltScene()->cloneScene(hostScene))
        return false;
    renderCopyUnused = sceneChangeCount(hostScene, hostChangesAtCopy);
    clearChanges();
    markAllClean();
    Scene const loaded = hostScene;
    notifyObservers([&](EngineObserver* o) { o->onSceneLoaded(loaded); });
    return true;
}

bool Engine::loadScene(String path, SceneProgress* progress)
{
    if (refuseInCallback("load a scene"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(engineMutex);

    // The file is read into a scene of its own before anything is let go: a
    // file that cannot be read leaves the engine's scene, and its render, as
    // the host had them.
    Scene next;
    if (!next.loadDefs(String()))
        return false;
    if (!hostScene.findDef(String(kSharedSceneType)).isNull())
        next.defineNode(String(kSharedSceneType));

    // The new scene's own unpacking folder, so that a loaded file never picks
    // where the next import unpacks.
    Node global = next.global(true);
    if (!global.isNull() && global.hasInput(String("usdzTempDir"), AttrType::Null)) {
        Input dir = global.input(String("usdzTempDir"));
        String const value = dir.asString();
        if (!value.isEmpty())
            dir.set(value);
    }

    if (next.read(path, false, progress).isNull())
        return false;

    unloadScene();
    hostScene.unsubscribe(this);
    hostScene = next;
    hostScene.subscribe(this);
    clearChanges();
    markAllClean();
    Scene const loaded = hostScene;
    notifyObservers([&](EngineObserver* o) { o->onSceneLoaded(loaded); });
    return true;
}

// ---- Rendering ------------------------------------------------------------------------

bool Engine::start()
{
    if (refuseInCallback("start a render"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    running = false;
    startFailed = false;
    core->stop(true, false);
    notifyInteractiveEnd();
    notifyObservers([](EngineObserver* o) { o->onStarting(); });
    // A new render: what is missing from it is said again.
    beginLogRound();
    // What goes wrong below is logged where it is found; the host is told
    // the first of it through onError as well.
    LogErrorCollector errors;

    unsigned long long const sceneHash = interactiveMode() ? 0ull : hostScene.hash(StringVector());

    // A render changes its copy: one copy serves one start at most.
    std::uint64_t changes = 0;
    bool const copyCurrent = renderCopyUnused && sceneChangeCount(hostScene, changes) && changes == hostChangesAtCopy;
    renderCopyUnused = false;
    if (!copyCurrent && !queltScene()->cloneScene(hostScene))
        return failStart(errors.first(), String("Cannot render: the scene could not be copied for rendering."));
    if (!queltScene()->sdkScene.resolveInputPaths(true) && !interactiveMode()) {
        // Its own message, as it always was: the paths' errors come before it.
        return failStart(String("Cannot render: failed to resolve one or more input paths."), String());
    }
    if (!render(sceneHash))
        return failStart(errors.first(), String("Cannot render: the renderer could not be started."));
    paused = false;
    running = true;
    interactiveEndOwed = interactiveMode();
    return true;
}

bool Engine::failStart(String const& reason, String const& fallback)
{
    running = false;
    startFailed = true;
    String const message = reason.isEmpty() ? fallback : reason;
    notifyObservers([&](EngineObserver* o) { o->onError(String(), message); });
    notifyEnd();
    return false;
}

bool Engine::render(unsigned long long sceneHash)
{
    clearChanges();
    markAllDirty();
    clearImages();

    if (!core->createSolvers()) {
        logError("Failed to create solvers.");
        return false;
    }
    if (core->numSolvers() == 0) {
        logError("Zero solvers were created.");
        return false;
    }
    bool rireri = false;
    bool atlas = false;
    for (quelt::SolverOld* solver : core->solverList()) {
        if (solver->isRireriBased())
            rireri = true;
        else if (solver->isAtlasBased())
            atlas = true;
    }
    if (rireri && atlas) {
        logError("Atlas & Rireri may not be mixed in multiple beauty passes.");
        return false;
    }
    solversInteractive = interactiveMode();
    warnUnacceptedNodes(queltScene()->sdkScene);
    keepNumbersFinite(queltScene()->sdkScene);
    if (!queltScene()->initSdkScene(sceneHash, rireri))
        return false;
    markAllClean();

    {
        std::lock_guard<std::recursive_mutex> lock(watcherMutex);
        watchedNodes.clear();
        fswClearWatchedPaths();
        watchNodes(queltScene()->sdkScene.nodes(String("inputPath"), false));
    }

    quelt::UpdateFlags flags{};
    flags.geometry = true;
    if (!core->start(flags, sceneHash)) {
        logError("Failed to start renderer.");
        return false;
    }
    return true;
}

bool Engine::reRender(String pass)
{
    if (refuseInCallback("re-render a pass"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (!running) {
        logError("Cannot re-render: engine is not enabled.");
        return false;
    }
    {
        std::lock_guard<std::mutex> copyLock(renderCopyMutex);
        Node const hostPass = hostScene.findNode(pass);
        if (hostPass.isNull()) {
            logError("Cannot re-render: pass '%s' not found.", pass.buf());
            return false;
        }
        Scene renderCopy = queltScene()->sdkScene;
        Node const copyPass = renderCopy.findNode(pass);
        if (copyPass.isNull()) {
            logError("Cannot re-render: (internal) pass '%s' not found.", pass.buf());
            return false;
        }
        Node target = copyPass;
        copyNode(renderCopy, hostPass, target, false);
    }
    unsigned long long const sceneHash = interactiveMode() ? 0ull : hostScene.hash(StringVector());
    beginLogRound();
    if (!core->reRender(pass, sceneHash)) {
        logError("Failed to re-render pass '%s'.", pass.buf());
        return false;
    }
    return true;
}

void Engine::stopCore(bool wait, bool abort)
{
    if (inCallback()) {
        // Only pass the request on: waiting would wait for the calling thread.
        core->stop(false, abort);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        core->stop(wait, abort);
    }
    notifyInteractiveEnd();
}

bool Engine::stop(bool wait, bool abort)
{
    running = false;
    stopCore(wait, abort);
    return true;
}

bool Engine::pause(bool wait, bool abort)
{
    paused = true;
    stopCore(wait, abort);
    return true;
}

bool Engine::resume()
{
    bool wasPaused = false;
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (paused && !interactiveMode()) {
            // Pausing a final render ended its passes; nothing is left to
            // continue, and saying true would leave the host waiting for
            // images that never come.
            logWarning("Cannot resume a final render: it stopped when paused; start() renders it again.");
            return false;
        }
        wasPaused = paused.exchange(false);
        if (wasPaused) {
            fswSyncFswPaths();
            forceFullUpdate = true;
        }
    }
    if (wasPaused)
        signalActions();
    return wasPaused;
}

// ---- Mode switches ------------------------------------------------------------------------

void Engine::switchMode(std::function<void()> const& coreSwitch)
{
    if (refuseInCallback("switch the engine's mode"))
        return;
    if (!running || paused) {
        coreSwitch();
        return;
    }
    paused = true;
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        core->stop(false, true);
    }
    notifyInteractiveEnd();
    coreSwitch();
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (paused.exchange(false)) {
            fswSyncFswPaths();
            forceFullUpdate = true;
        }
    }
    signalActions();
}

void Engine::enableInteractiveMode()
{
    switchMode([this] { core->enableInteractiveMode(); });
}

void Engine::disableInteractiveMode()
{
    switchMode([this] { core->disableInteractiveMode(); });
}

void Engine::enableDisplayTransform()
{
    switchMode([this] { core->enableDisplayTransform(); });
}

void Engine::disableDisplayTransform()
{
    switchMode([this] { core->disableDisplayTransform(); });
}

// ---- Display refreshes ----------------------------------------------------------------------

void Engine::processUpdates()
{
    auto mustBackOff = [this] { return destroying || pendingEdits.load() != 0 || processingActions.load(); };
    if (destroying || displayRefreshes.load() <= 0 || eventGroupDepth.load() != 0 || pendingEdits.load() > 0 ||
        processingActions.load())
        return;
    do {
        displayRefreshes = 0;
        // Claim the display first, then look again: action processing sets
        // its flag before it waits for ours, so one of the two always sees
        // the other (both are sequentially consistent).
        setUpdatingDisplay(true);
        if (destroying || processingActions.load())
            break;
        std::thread update = core->requestDisplayUpdateNoBlockingGui(beautyPassName(hostScene));
        std::uint64_t waits = 0;
        while (update.joinable() && !core->displayUpdateDone()) {
            std::this_thread::sleep_for(std::chrono::microseconds(10));
            if (mustBackOff()) {
                displayRefreshes = 0;
                break;
            }
            if (++waits % 10000 == 0)
                doEvents();
        }
        if (update.joinable())
            update.join();
    } while (displayRefreshes.load() > 0 && !mustBackOff());
    setUpdatingDisplay(false);
}

} // namespace tq::quelt_sdk::impl
