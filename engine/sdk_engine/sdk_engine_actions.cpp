// Interactive mode's action processing: one run takes every queued edit as a
// batch, stops the render, replays the batch onto the render copy while
// collecting the change flags, updates the engine scene for exactly those
// flags and restarts the render. However many edits arrive, a run costs one
// stop, one update and one restart.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/core/quelt.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk::impl {

namespace {

bool anyRireri(quelt::Quelt& core)
{
    for (quelt::SolverOld* solver : core.solverList())
        if (solver->isRireriBased())
            return true;
    return false;
}

} // namespace

bool Engine::processActionsInternal()
{
    if (eventGroupDepth.load() != 0 || destroying)
        return false;
    bool const interactive = interactiveMode();
    bool const fileCheck =
        interactive && fileChanges.load() > 0 && running && !paused && fileWatcherEnabled.load() > 0;

    ds::Vector<Action> batch;
    bool forced = false;
    std::uint64_t round = 0;
    quelt::UpdateFlags flags{};
    // What the batch reads of the snapshot, copied so that a rebuild on the
    // editing thread never changes it under the replay.
    SceneInfo info;
    {
        std::lock_guard<std::mutex> lock(actionMutex);
        if (actionQueue.empty() && !forceFullUpdate && !fileCheck)
            return false;
        batch = actionQueue;
        forced = forceFullUpdate.exchange(false);
        round = changesRound;
        actionQueue.reserve(0);
        info.scatterDependencyNodes = sceneInfo.scatterDependencyNodes.dup();
        info.surfacePathNodes = sceneInfo.surfacePathNodes.dup();
    }

    setProcessingActions(true);
    {
        std::unique_lock<std::mutex> lock(actionStateMutex);
        actionStateChanged.wait(lock, [this] { return !updatingDisplay.load(); });
    }

    std::lock_guard<std::recursive_mutex> engineLock(engineMutex);
    if (!runMayGoOn(batch, forced, round)) {
        setProcessingActions(false);
        return false;
    }
    bool const full = forced || lastUpdateFailed;
    core->stop(true, true);
    // What the stopped render posted is older than the edits: a host that
    // takes the images after the restart's start for the edited scene must
    // not get one of them.
    dropUndeliveredImages();
    std::lock_guard<std::mutex> copyLock(renderCopyMutex);
    // A new render: what is missing from it is said again.
    beginLogRound();

    if (fileCheck)
        checkReferencePaths(flags);

    Scene renderCopy = queltScene()->sdkScene;
    Path cameraPath = renderCopy.cameraPath();
    Node const camera = renderCopy.camera();
    NodeVector const cameraDependencies = camera.isNull() ? NodeVector() : camera.dependencies(false, false);

    {
        LogProgress progress(String("Merge changes"), batch.size(), 100, true);
        for (Action const& action : batch) {
            progress.step(-1);
            action.applyTo(info, renderCopy, cameraDependencies, cameraPath, flags);
        }
        progress.end();
    }

    if (flags.extraPasses)
        removeUnusedPassImages(renderCopy);

    // Solvers made for the other mode are never reused: a mode switch during
    // a render makes new ones, and when that changes whether the path tracer
    // renders, the engine scene is set up anew for it.
    lastRunFlags = flags;
    if (full)
        lastRunFlags.setAll();
    bool updated = true;
    bool const modeChanged = solversInteractive != interactive;
    if (modeChanged) {
        bool const rireriBefore = anyRireri(*core);
        updated = core->createSolvers() && core->numSolvers() > 0;
        solversInteractive = interactive;
        if (updated && anyRireri(*core) != rireriBefore) {
            markAllDirty();
            updated = queltScene()->initSdkScene(0, !rireriBefore);
            // The scene was emptied and made anew: the start prepares it and
            // builds its partition as after any full update.
            flags.setAll();
            lastRunFlags = flags;
        } else if (updated)
            updated = queltScene()->updateSdkScene(flags, full);
    } else {
        updated = queltScene()->updateSdkScene(flags, full);
    }
    bool const started = core->start(flags, 0);
    if (started && interactive)
        interactiveEndOwed = true;
    markAllClean();
    ++actionRuns;

    for (Action const& action : batch) {
        if (!action.node.isNull() && action.node.isTypeOf(String("inputPath")) && !action.input.isNull()) {
            String const name = action.input.name();
            if (name == String("dir") || name == String("file") || name == String("ext")) {
                fswSyncFswPaths();
                break;
            }
        }
    }
    lastUpdateFailed = !(updated && started);
    setProcessingActions(false);
    pendingEdits = 0;
    return updated && started;
}

bool Engine::runMayGoOn(ds::Vector<Action>& batch, bool forced, std::uint64_t round)
{
    // The host may have stopped, paused or replaced the render while this
    // run waited for the display or the engine lock: restarting it now would
    // undo the host's stop or pause, or carry the old scene's edits into the
    // new scene's copy.
    std::lock_guard<std::mutex> lock(actionMutex);
    if (round != changesRound || destroying)
        return false; // a new copy holds every edit; the batch is stale
    if (running && !paused && interactiveMode())
        return true;
    // Held for the resume, before the edits made meanwhile.
    for (Action& action : actionQueue)
        batch.push_back(std::move(action));
    actionQueue = std::move(batch);
    if (forced)
        forceFullUpdate = true;
    return false;
}

void Engine::setProcessingActions(bool processing)
{
    {
        std::lock_guard<std::mutex> lock(actionStateMutex);
        processingActions = processing;
    }
    actionStateChanged.notify_all();
}

void Engine::setUpdatingDisplay(bool updating)
{
    {
        std::lock_guard<std::mutex> lock(actionStateMutex);
        updatingDisplay = updating;
    }
    actionStateChanged.notify_all();
}

bool Engine::waitForActionsIdle(std::chrono::milliseconds limit)
{
    return actionTimer && actionTimer->waitUntilIdle(limit);
}

bool Engine::waitForActionRuns(std::uint64_t runs, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(actionStateMutex);
    return actionStateChanged.wait_for(lock, limit,
                                       [&] { return actionRuns.load() >= runs && !processingActions.load(); });
}

bool Engine::waitForActionRunUnderWay(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(actionStateMutex);
    return actionStateChanged.wait_for(lock, limit, [this] { return processingActions.load(); });
}

} // namespace tq::quelt_sdk::impl
