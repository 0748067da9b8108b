/*
 * Takes a render from change flags to a running queue. `start` prepares the engine scene, rebuilds
 * the space partition when needed and waits in `waitForPartition`, points the partition at the
 * current ground plane and clip data, then hands the beauty and extra solvers to the queue.
 * Lookups lock the solver list and call the `Locked` helpers, which rely on that lock. Stopping
 * has two steps: the solvers get their requests, then the queue is stopped without the list lock
 * held. Interactive mode, display transform and observers are remembered here too, so that solvers
 * made later can take them over.
 */
#include "engine/core/quelt.h"

#include "engine/base/quelt_observer.h"
#include "engine/geometry/ground_surface.h"
#include "engine/rireri/cpu/path_threads.h"
#include "engine/scene/scene.h"
#include "engine/solvers/solver_old.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/progress.h"

#include <chrono>
#include <cstring>

namespace tq::quelt {

namespace {

// The longest the core waits for the build between two rounds of host
// events and progress reports; the wait ends as soon as the build does, so a
// tiny build is not held up.
constexpr auto kBuildStep = std::chrono::milliseconds(10);

// The two-argument report is of the simple kind, so a fraction of 0.5 reads "Space Partition:
// 50%".
quelt_sdk::Progress partitionProgress(float p)
{
    return quelt_sdk::Progress(String("Space Partition"), p);
}

} // namespace

// The view is taken from the scene made just before it. Members are initialised in declaration
// order, so `engineScene` must stay declared ahead of `sceneView`.
Quelt::Quelt()
    : engineScene(new Scene()), sceneView(&engineScene->view()),
      pathThreads(std::make_unique<rireri::cpu::PathThreads>())
{
    os::disableAppNap();
}

Quelt::~Quelt()
{
    // The requests go out before the blocking stop, so that running solvers can wind down while
    // the queue waits for them.
    for (SolverOld* s : solverList())
        s->stopRequest();
    queue.stop(true, false);
    // The list is emptied under its lock but the solvers are deleted outside it, so no solver
    // destructor runs with the lock held.
    ds::Vector<SolverOld*> owned;
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        owned = solvers;
        solvers.clear();
    }
    for (SolverOld* s : owned)
        delete s;
    // The scene goes after the solvers because they read it through `sceneView`. The path threads
    // they borrow are a member and end later still, after this body.
    delete engineScene;
}

bool Quelt::start(UpdateFlags flags, unsigned long long sceneHash)
{
    // Moved transforms count as structural: a change of transforms alone skips `prepareToRender`
    // below but still gets a new partition.
    bool const structural = flags.geometry || flags.groundPlane || flags.xforms || flags.visibility;

    // The flags are compared as bytes with a zeroed set that has only `xforms` on. One more flag,
    // such as `visibility`, makes them differ and the full preparation runs.
    UpdateFlags onlyTransforms{};
    onlyTransforms.xforms = true;
    bool const transformsOnly = std::memcmp(&flags, &onlyTransforms, sizeof flags) == 0;

    bool rebuild = false;
    if (!transformsOnly && !engineScene->prepareToRender(flags, rebuild)) {
        // The preparation may have freed the partition already: the next
        // start must not render on a released structure.
        if (rebuild || structural)
            partitionPending = true;
        logError("The scene cannot be prepared.");
        return false;
    }

    // `partitionPending` carries a failed or cancelled earlier start into this one, which then
    // builds even if its own flags ask for nothing.
    if (structural || rebuild || partitionPending) {
        logDevInfo("Create space partition.");
        engineScene->spacePartition.build(*engineScene);
        // Always waited for: solvers must never trace a structure that is
        // still being built.
        if (!waitForPartition()) {
            partitionPending = true;
            return false;
        }
    }

    SpacePartition& partition = engineScene->spacePartition;
    // Cleared first, so that a ground plane removed since the last start does not stay in the
    // partition. The two pointers are set together or not at all.
    partition.groundIntersector = nullptr;
    partition.groundInstance = nullptr;
    Intersector* ground = engineScene->groundPlaneIntersector();
    Instance* groundInstance = engineScene->groundPlaneInstance();
    if (ground != nullptr && groundInstance != nullptr) {
        partition.groundIntersector = static_cast<GroundSurface*>(ground);
        partition.groundInstance = groundInstance;
    }
    partition.clipPlaneData = &engineScene->clipPlaneData;
    // Materials may have changed since the build without a new one.
    partition.refreshRayMasks(*engineScene);

    // Reached only with a usable partition, so the debt of earlier failed starts is paid here and
    // not before.
    partitionPending = false;
    setProcessPriority();
    return queue.start(beautySolver(), extraSolvers(), sceneView, sceneHash);
}

// Alternates between host events, a wait of at most one build step and a progress report until the
// build ends. A cancelled build returns false, and `start` then marks the partition as pending.
bool Quelt::waitForPartition()
{
    SpacePartition& partition = engineScene->spacePartition;
    impl::PartitionProgressFilter filter;
    while (partition.building()) {
        {
            // Held for the round of events only and released before the wait, so another thread
            // can subscribe or unsubscribe between two rounds.
            std::lock_guard<std::recursive_mutex> lock(coreObserverMutex);
            for (QueltObserver* o : coreObservers)
                o->doEvents();
        }
        partition.waitForBuild(kBuildStep);
        if (partition.buildCancelled()) {
            // Sent past the filter, so observers end on zero and not on the last fraction reached.
            partition.notifyObservers([](QueltObserver* o) { o->onProgress(String(), partitionProgress(0.0f)); });
            return false;
        }
        float const p = partition.progress.load(std::memory_order_relaxed);
        // A report of 0.300 moves the threshold to 0.305, so 0.303 is held back and 0.310 passes.
        if (filter.pass(p))
            partition.notifyObservers([p](QueltObserver* o) { o->onProgress(String(), partitionProgress(p)); });
    }
    // A build cancelled just before it ended leaves no structure either.
    if (partition.buildCancelled()) {
        partition.notifyObservers([](QueltObserver* o) { o->onProgress(String(), partitionProgress(0.0f)); });
        return false;
    }
    return true;
}

// With `abort` set, a solver gets the abort request before the stop request. The list lock is
// released before the queue is stopped, since that may wait for the render to end.
void Quelt::stop(bool wait, bool abort)
{
    {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        for (SolverOld* s : solvers) {
            if (abort)
                s->abortRequest();
            s->stopRequest();
        }
    }
    queue.stop(wait, abort);
}

std::uint64_t Quelt::numSolvers() const
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    return solvers.size();
}

ds::Vector<SolverOld*> Quelt::solverList() const
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    return solvers;
}

SolverOld* Quelt::findSolver(String passName) const
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    return findSolverLocked(passName);
}

// The caller holds `solversMutex`. An empty name matches nothing, even a pass whose own name is
// empty; of several equal names the first in list order wins.
SolverOld* Quelt::findSolverLocked(String const& passName) const
{
    if (passName.isEmpty())
        return nullptr;
    for (SolverOld* s : solvers) {
        if (s->pass.name() == passName)
            return s;
    }
    return nullptr;
}

SolverOld* Quelt::beautySolver() const
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    return beautySolverLocked();
}

SolverOld* Quelt::beautySolverLocked() const
{
    if (solvers.empty())
        return nullptr;
    return findSolverLocked(engineScene->sdkScene.beautyPass().name());
}

// The result follows the scene's order of extra passes, not the solver list's. Passes without a
// solver are left out.
ds::Vector<SolverOld*> Quelt::extraSolvers() const
{
    ds::Vector<SolverOld*> result;
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    if (solvers.empty())
        return result;
    for (quelt_sdk::Node const& pass : engineScene->sdkScene.extraPasses()) {
        if (SolverOld* s = findSolverLocked(pass.name()))
            result.push_back(s);
    }
    return result;
}

// The image goes through the beauty solver whichever pass is asked for. An ended solver writes at
// once and its result is returned; otherwise true only means that the request was handed over. The
// list lock is held throughout, so the solver cannot be taken off the list and deleted meanwhile.
bool Quelt::writeImage(quelt_sdk::Node pass, String path, unsigned long long bitDepth, String colorSpace)
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    SolverOld* beauty = beautySolverLocked();
    if (beauty == nullptr) {
        logError("Cannot write image for non-existent pass '%s'.", pass.name().buf());
        return false;
    }
    if (beauty->ended)
        return beauty->writeImageFile(pass, path, bitDepth, colorSpace, nullptr);
    beauty->requestWriteImage(pass, path, bitDepth, colorSpace);
    return true;
}

bool Quelt::writeImage(String passName, String path, unsigned long long bitDepth, String colorSpace)
{
    return writeImage(engineScene->sdkScene.findNode(passName), path, bitDepth, colorSpace);
}

StringVector Quelt::writtenImages() const
{
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    StringVector all;
    for (SolverOld const* s : solvers) {
        for (String const& path : s->writtenImages()) {
            // The first occurrence keeps its place: lists of a, b and b, c give a, b, c.
            if (!all.contains(path))
                all.push_back(path);
        }
    }
    return all;
}

// A missing node is logged but still returned as an empty handle, so callers must test it.
quelt_sdk::Node Quelt::settingsNode()
{
    quelt_sdk::Node settings = engineScene->sdkScene.settings(true);
    if (!settings)
        logError("There is no settings node.");
    return settings;
}

SpacePartition* Quelt::spacePartition() const
{
    return &engineScene->spacePartition;
}

bool Quelt::interactiveMode() const
{
    std::lock_guard<std::mutex> lock(coreMutex);
    return interactive;
}

void Quelt::enableInteractiveMode()
{
    std::lock_guard<std::mutex> lock(coreMutex);
    if (interactive)
        return;
    // Only a real switch gets this far. `interactiveChanged` stays set until `createSolvers`
    // consumes it and makes the solvers anew for the new mode.
    interactive = true;
    interactiveChanged = true;
    engineScene->interactiveMode = true;
}

void Quelt::disableInteractiveMode()
{
    std::lock_guard<std::mutex> lock(coreMutex);
    if (!interactive)
        return;
    interactive = false;
    interactiveChanged = true;
    engineScene->interactiveMode = false;
}

void Quelt::setDisplayTransform(bool on)
{
    // Stored before the walk over the list, for `createSolver` to read when it sets up a solver
    // that is not listed yet.
    displayTransform = on;
    std::lock_guard<std::recursive_mutex> lock(solversMutex);
    for (SolverOld* s : solvers)
        s->film.displayTransformEnabled = on;
}

void Quelt::subscribe(QueltObserver* observer)
{
    if (observer == nullptr)
        return;
    // Held across all three registrations. `createSolver` takes the same lock to subscribe the
    // known observers, so a solver made at the same time does not see a half-finished change.
    std::lock_guard<std::recursive_mutex> lock(coreObserverMutex);
    if (!coreObservers.contains(observer))
        coreObservers.push_back(observer);
    {
        std::lock_guard<std::recursive_mutex> solversLock(solversMutex);
        for (SolverOld* s : solvers)
            s->subscribe(observer);
    }
    engineScene->spacePartition.subscribe(observer);
}

void Quelt::unsubscribe(QueltObserver* observer)
{
    if (observer == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(coreObserverMutex);
    ds::Vector<QueltObserver*> kept;
    for (QueltObserver* o : coreObservers) {
        if (o != observer)
            kept.push_back(o);
    }
    coreObservers = kept;
    {
        std::lock_guard<std::recursive_mutex> solversLock(solversMutex);
        for (SolverOld* s : solvers)
            s->unsubscribe(observer);
    }
    engineScene->spacePartition.unsubscribe(observer);
}

std::thread Quelt::requestDisplayUpdateNoBlockingGui(String passName)
{
    // Cleared before the thread starts; done afterwards, it could wipe out the true that a quick
    // thread has already set.
    displayUpdated = false;
    return std::thread([this, passName] { requestDisplayUpdate(passName); });
}

void Quelt::requestDisplayUpdate(String passName)
{
    if (!passName.isEmpty()) {
        std::lock_guard<std::recursive_mutex> lock(solversMutex);
        for (SolverOld* s : solvers) {
            if (s->pass.name() == passName)
                s->requestDisplayUpdate();
        }
    }
    // Set even when the name is empty or no solver matches, so a caller polling
    // `displayUpdateDone` is not left waiting.
    displayUpdated = true;
}

void Quelt::setProcessPriority()
{
    quelt_sdk::Node settings = engineScene->sdkScene.settings(false);
    std::lock_guard<std::mutex> lock(coreMutex);
    priority = String();
    if (!os::useHighPriority())
        return;
    // "low" holds for interactive renders, a missing settings node and any text other than
    // "normal" or "high".
    String chosen("low");
    if (!interactive && settings) {
        String const text = settings.findInput("priority").asString(true).toLower(true);
        if (text == "normal" || text == "high")
            chosen = text;
    }
    priority = chosen;
}

String Quelt::decidedPriority() const
{
    std::lock_guard<std::mutex> lock(coreMutex);
    return priority;
}

} // namespace tq::quelt
