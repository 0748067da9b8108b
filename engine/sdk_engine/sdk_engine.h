#pragma once

// The implementation behind the SDK's Engine handle. It owns the host-visible
// scene and the render core (and through the core the render copy, the engine
// scene and the solvers), forwards the core's events to the host's
// observers, keeps the newest image of every pass for them, watches the
// scene's input files and runs the timer threads that drive interactive
// editing, image delivery, display refreshes and file watching.
//
// Locks, outermost first: `engineMutex`; inside it or alone
// `renderCopyMutex`, `watcherMutex`, `imageDeliveryMutex` then `imageMutex`,
// `actionMutex`, `actionStateMutex`, `observerMutex`, `nodeFilterMutex`,
// `callsMutex`.
// Observers are called with none of the engine's locks held except
// `engineMutex` (loads and start), `imageDeliveryMutex` (onImage) and the
// solver's own notification lock (forwarded events).

#include "engine/base/quelt_observer.h"
#include "engine/base/update_flags.h"
#include "engine/sdk_engine/engine_timer.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_refcounted.h"
#include "core/containers/tq_vector.h"
#include "core/math/tq_math.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/scene_observer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tq::quelt {
class Quelt;
class Scene;
class SpacePartition;
} // namespace tq::quelt

namespace tq::quelt_sdk::impl {

// The scene's change count (it rises with every change, observed or not);
// false for a scene of another implementation, which then never counts as
// unchanged.
bool sceneChangeCount(Scene const& scene, std::uint64_t& count);

class Engine : public RefCounted, public SceneObserver, public quelt::QueltObserver {
public:
    struct SceneInfo;

    // One host edit queued in interactive mode, replayed onto the render copy
    // with the rest of its batch. Both handles refer to the host's scene.
    struct Action {
        enum Type : std::uint32_t {
            NodeAdded = 1,
            NodeRemoved = 2,
            InputAdded = 4,
            InputRemoved = 5,
            InputChanged = 6,
            InputConnected = 7,
        };
        std::uint32_t type = 0;
        Node node;
        Input input;

        // Mirrors the edit into the render copy and raises the flags of what
        // the engine scene must rebuild; codes 0, 3 and above 7 do nothing.
        void applyTo(SceneInfo const& info, Scene& renderCopy, NodeVector const& cameraDependencies,
                     Path& cameraPath, quelt::UpdateFlags& flags) const;
    };

    // What the change rules consult: every scene-graph path of the host scene
    // at the last rebuild and which host nodes feed scatter nodes and their
    // surfaces. An empty `paths` means the snapshot is not built.
    struct SceneInfo {
        PathVector paths;
        ds::HashMap<Node, PathVector> scatterPaths;
        ds::HashMap<Node, NodeVector> scatterDependencies;
        NodeVector scatterDependencyNodes;
        ds::HashMap<Node, NodeVector> scatterChildren;
        ds::HashMap<Node, PathVector> scatterChildPaths;
        NodeVector scatterChildPathNodes;
        ds::HashMap<Node, NodeVector> scatterSurfaces;
        ds::HashMap<Node, PathVector> surfacePaths;
        NodeVector surfacePathNodes;

        SceneInfo() = default;
        SceneInfo(SceneInfo const&) = delete;
        SceneInfo& operator=(SceneInfo const&) = delete;
        SceneInfo& operator=(SceneInfo&& other) noexcept;

        // Rebuilds every member from the scene's paths.
        void rebuild(Scene const& scene);
    };

    // The newest image of one pass.
    struct ImageSet {
        quelt::Vector2d<quelt::Rgba8, true> rgba8;
        quelt::Vector2d<quelt::Rgb, true> rgbf;
        math::RegionT<int> region{};
    };

    // A pass's two buffer sets: solvers copy into `incoming`; a delivery
    // swaps a fresh `incoming` into `delivered` under the image lock and
    // hands `delivered` to the observers without it, so a solver posting
    // its next image never waits for a slow observer.
    struct PassImages {
        ImageSet incoming;
        ImageSet delivered;
        bool fresh = false;
    };

    // A watched file: the path as resolved, and its modification time in
    // nanoseconds, since Path keeps whole seconds only.
    struct WatchedFile {
        tq::Path path;
        bool isFile = false;
        std::int64_t mtimeNs = 0;
    };

    Engine();
    ~Engine() override;
    // Releasing the last reference from inside an observer call takes the
    // engine down on another thread, shortly after the call.
    void decRef() override;

    // ---- Observers of the render core -------------------------------------------------
    void onStart(String pass) override;
    void onStatus(String pass, String message) override;
    void onError(String pass, String message) override;
    void onProgress(String pass, Progress progress) override;
    void onImage(String pass, Image image) override;
    void onPause(String pass) override;
    void onStop(String pass) override;
    void onAbort(String pass) override;
    void onEnd(String pass) override;
    void doEvents() override;

    // ---- Observers of the host scene ------------------------------------------------
    void onNodeAdded(Node node) override;
    void onNodeRemoved(Node node) override;
    void onInputAdded(Input input) override;
    void onInputRemoved(Input input) override;
    void onInputChanged(Input input) override;
    void onInputConnected(Input input) override;
    void onBeginEventGroup() override;
    void onEndEventGroup() override;
    void onBeginUndoGroup() override;
    void onEndUndoGroup() override;

    // ---- Modes ----------------------------------------------------------------------
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool interactiveMode() const;
    void enableDisplayTransform();
    void disableDisplayTransform();
    bool displayTransformEnabled() const;

    quelt::Quelt* quelt() const { return core; }
    quelt::Scene* queltScene() const;
    quelt::SpacePartition* spacePartition() const;

    // ---- Host operations ----------------------------------------------------------
    bool subscribe(EngineObserver* observer);
    bool unsubscribe(EngineObserver* observer);
    bool unsubscribeAll();
    // The engine as an observer of another scene; it leaves every scene it
    // still observes when it is destroyed.
    bool subscribeTo(Scene scene);
    bool unsubscribeFrom(Scene scene);
    bool loadScene(Scene scene);
    bool loadScene(String path, SceneProgress* progress);
    bool start();
    bool reRender(String pass);
    bool stop(bool wait, bool abort);
    bool pause(bool wait, bool abort);
    bool resume();
    void setFilter(NodeVector nodes);

    // ---- Images ---------------------------------------------------------------------
    void processImageUpdates();
    // Delivers one stored image to every observer.
    void updateImage(String const& pass, ImageSet const& set);
    void clearImages();
    // Forgets images a stopped render posted that the image timer has not
    // handed out yet, so that none arrives after the next render's start.
    void dropUndeliveredImages();
    void removeUnusedPassImages(Scene scene);

    // True once the image timer has run after the call: every image posted
    // before it has reached the observers (or was cleared), so a caller can
    // tell "nothing more arrives" from "not yet arrived".
    bool waitForImageDelivery(std::chrono::milliseconds limit);

    // ---- File watcher ---------------------------------------------------------------
    void watchNode(Node node);
    void watchNodes(NodeVector nodes);
    void unwatchNode(Node node);
    void fswSyncFswPaths();
    void fswCheckDisk(bool force);
    void fswReplaceWatchedPaths(ds::Vector<WatchedFile> const& files);
    bool fswWatchedPathChanged(String path);
    void checkReferencePaths(quelt::UpdateFlags& flags);
    void fswClearWatchedPaths();

    // ---- Scene snapshot and change marks ------------------------------------------------
    void clearChanges();
    void markAllDirty();
    void markAllClean();

    // ---- Interactive editing ---------------------------------------------------------
    // Whether a change to the node can affect the image at all: false for a
    // camera, sensor, lens, region or sun the settings do not use, and for a
    // transform that holds only such a camera.
    static bool needsUpdate(Node const& node);
    // Runs one batch of queued edits; true when the update and the restart
    // both succeeded, false also when there was nothing to do.
    bool processActionsInternal();
    // Waits on the action runs' state rather than polling it; each returns
    // false when `limit` passed first. Idle: every edit signalled before
    // the call was taken into a run that ended, or held back (an open
    // event group, a paused or stopped engine).
    bool waitForActionsIdle(std::chrono::milliseconds limit);
    // `runs` action runs have ended and none is under way.
    bool waitForActionRuns(std::uint64_t runs, std::chrono::milliseconds limit);
    // A run has taken its batch and has not ended.
    bool waitForActionRunUnderWay(std::chrono::milliseconds limit);
    // A display refresh claims the display; an action run waits for its
    // release before it stops the render.
    void setUpdatingDisplay(bool updating);

    // ---- The render copy's counterparts of host objects --------------------------------------
    // Matched by node name, input path and output path; with `create` a
    // missing counterpart is restored or made, copying the host's values.
    static Node findNode(Scene& renderCopy, Node const& host, bool create);
    static Input findInput(Scene& renderCopy, Input const& host, bool create);
    static Output findOutput(Scene& renderCopy, Output const& host, bool create);
    // Copies the source's inputs onto the target, paired by position.
    static void copyNode(Scene& renderCopy, Node const& source, Node& target, bool create);
    // Copies value, elements, members and connection; never disconnects.
    static void copyInput(Input const& source, Input target, bool create);
    // Raises the flags of what one replayed edit requires the engine scene to
    // rebuild; never lowers one.
    static void checkFlags(SceneInfo const& info, Scene const& renderCopy, NodeVector const& cameraDependencies,
                           Path const& cameraPath, Node const& node, Input const& input, Node const& hostNode,
                           Input const& hostInput, quelt::UpdateFlags& flags);

    // ---- Picking ---------------------------------------------------------------------
    float pickCameraDistance(int x, int y);
    Node pickMaterial(int x, int y);
    Node pickInstance(int x, int y);
    unsigned long long pickInstanceAndMaterial(Node& instance, Node& material, String& id, int x, int y);
    bool generateRay(math::VecT<3, float>& origin, math::VecT<3, float>& direction, int x, int y);
    float projectNearestRayPointToPivotAxis(math::VecT<3, float> pivot, math::VecT<3, float> axis, int x, int y);
    void instancesBoundingBoxes(math::VecT<3, float>& min, math::VecT<3, float>& max, ds::UInt64Vector ids);

    // Sets `destroying` and waits for notifications already under way: from
    // then on no observer is called.
    void beginDestruction();
    // Waits until every notification that began before the call has
    // returned: an observer just taken off the list may be in one of them.
    // Not inside a callback, whose own notification would never return.
    void waitForCallsUnderWay();
    // An unsubscribe is waiting for a notification under way.
    bool waitForReleaseUnderWay(std::chrono::milliseconds limit);
    // Calls f on a copy of the observer list, outside its lock; nothing once
    // destruction began. An exception an observer throws goes no further.
    void notifyObservers(std::function<void(EngineObserver*)> const& f);
    static String beautyPassName(Scene scene);
    // The host's node of the same name as a render-copy node (the copy's own
    // node when the host has none, or when the scene is shared).
    Node hostNodeOf(Node const& copyNode) const;

    // ---- State, read by the handle and the timers ------------------------------------------
    ds::Vector<Node> watchedNodes;
    ds::Vector<WatchedFile> watchedPaths;
    ds::Vector<tq::Path> changedPaths;
    std::recursive_mutex watcherMutex;
    std::atomic<std::int32_t> fileChanges{0};
    std::atomic<std::int32_t> fileWatcherEnabled{0};

    Scene hostScene;
    quelt::Quelt* core = nullptr;
    ds::Vector<EngineObserver*> observers;
    ds::Vector<Node> nodeFilter;
    SceneInfo sceneInfo;
    ds::HashMap<String, std::shared_ptr<PassImages>> imageSets;
    ds::HashMap<String, quelt::uint2> imageSizes;
    ds::Vector<Action> actionQueue;
    // Rises each time the queue is cleared for a new copy (under `actionMutex`).
    std::uint64_t changesRound = 0;
    std::unique_ptr<Timer> actionTimer;
    std::unique_ptr<Timer> imageTimer;
    std::unique_ptr<Timer> updateTimer;
    std::unique_ptr<Timer> watcherTimer;

    std::atomic<bool> processingActions{false};
    std::atomic<bool> updatingDisplay{false};
    std::atomic<bool> destroying{false};
    // Notifications under way, on any thread.
    std::atomic<std::int32_t> notifying{0};
    // The same by the number each began with (under `callsMutex`), so that
    // an unsubscribe waits for those that began before it and no others.
    std::uint64_t callsBegun = 0;
    ds::Vector<std::uint64_t> callsUnderWay;
    std::int32_t releasesWaiting = 0;
    std::mutex callsMutex;
    std::condition_variable callsChanged;
    // The log round (one a render) in which an observer's exception was last said.
    std::atomic<std::uint64_t> observerExceptionRound{0};
    std::atomic<bool> running{false};
    // The last start failed before the render core took it over; the core's
    // own failed() covers the passes after that. Cleared by the next start.
    std::atomic<bool> startFailed{false};
    std::atomic<bool> paused{false};
    // An interactive render started (or restarted) whose end the observers
    // have not been told yet.
    std::atomic<bool> interactiveEndOwed{false};
    std::atomic<bool> lastUpdateFailed{false};
    std::atomic<bool> forceFullUpdate{false};
    std::atomic<std::int64_t> eventGroupDepth{0};
    std::atomic<std::int64_t> undoGroupDepth{0};
    std::atomic<std::int64_t> imagesChanged{0};
    std::atomic<std::int64_t> displayRefreshes{0};
    std::atomic<std::int64_t> pendingEdits{0};
    // The core's interactive mode when its solvers were made.
    bool solversInteractive = false;
    // loadScene(Scene) makes the render copy at once; the first start after
    // it renders from that copy instead of making another, unless the host
    // scene changed in between (its change count moved). Under `engineMutex`.
    bool renderCopyUnused = false;
    std::uint64_t hostChangesAtCopy = 0;
    // Action runs that stopped, updated and restarted the render, and the
    // change flags the last one asked its update for, all of them for a full
    // update (under `engineMutex`): what a batch cost, for diagnostics and
    // measurements.
    std::atomic<std::uint64_t> actionRuns{0};
    quelt::UpdateFlags lastRunFlags{};

    std::mutex observerMutex;
    std::recursive_mutex imageMutex;
    // Held for a whole delivery, so the buffers observers read are not freed
    // under them; taken before `imageMutex`.
    std::recursive_mutex imageDeliveryMutex;
    std::mutex actionMutex;
    // Guards no data: `processingActions` and `updatingDisplay` change under
    // it so that `actionStateChanged` reaches whoever waits for them.
    std::mutex actionStateMutex;
    std::condition_variable actionStateChanged;
    std::mutex renderCopyMutex;
    std::recursive_mutex engineMutex;
    std::mutex nodeFilterMutex;
    // The scenes subscribeTo() made the engine observe, held so that the
    // engine can leave them when it goes (a scene would otherwise call a
    // destroyed engine at its next change).
    ds::Vector<Scene> observedScenes;
    std::mutex observedScenesMutex;

private:
    bool render(unsigned long long sceneHash);
    void processUpdates();
    void switchMode(std::function<void()> const& coreSwitch);
    // Stops the render core for stop and pause: from inside an observer
    // callback only the request is passed on, otherwise under the engine
    // lock, then the end of an interactive render is announced.
    void stopCore(bool wait, bool abort);
    // What both loads do before the scene changes: stop the render, drop the
    // solvers and images, tell the observers the scene is going.
    void unloadScene();
    void notifyEnd();
    // The end of an interactive render, said once: its solvers never say
    // it, and a stop, a pause, a load or a start may each end it.
    void notifyInteractiveEnd();
    // Ends a failed start: the reason (the first error it logged, else the
    // fallback) goes to the observers' onError with an empty pass name, then
    // onEnd; failed() answers true until the next start.
    bool failStart(String const& reason, String const& fallback);
    bool interactiveRenderingRuns() const;
    void queueAction(Action::Type type, Node node, Input input);
    // Writes a changed host value into its render-copy counterpart, moving a
    // node reference to the copy's node.
    static void writeIntoCopy(Scene& renderCopy, Input const& changed, Input copy);
    // True when this thread is inside one of this engine's observer calls.
    bool inCallback() const;
    // Warns, once a render, that an observer threw; `what` may be null.
    void reportObserverException(char const* what);
    bool refuseInCallback(char const* operation) const;
    // Wakes the action timer: there may be work for it.
    void signalActions();
    void setProcessingActions(bool processing);
    // Under the engine lock, before a run stops the render: false when the
    // render is no longer one to restart. The batch then goes back to the
    // front of the queue for the resume, or is dropped when the queue was
    // cleared after it was taken (a new copy holds its edits).
    bool runMayGoOn(ds::Vector<Action>& batch, bool forced, std::uint64_t round);
};

// Warns of every node-typed input of the scene that holds a node it does not
// accept, once per call; inputs that name no types take any node.
void warnUnacceptedNodes(Scene const& scene);

// Gives every input of the render copy that holds a number that is not
// finite (an infinity or a NaN, a buffer's component among them) its
// default, or the neutral value of its type, warning once for each; a
// buffer is emptied, and a mesh whose points hold one is removed from the
// copy. Connected inputs and the library's own "_" inputs are left alone.
// The one-input form serves the values a running render's copy takes from
// the host's edits, where a mesh's points read such numbers as 0 instead.
void keepNumbersFinite(Scene scene);
void keepNumbersFinite(quelt_sdk::Input input);

// The parameter along the axis (pivot + t·axis) of the point nearest to the
// ray o + s·d; 0 for a parallel axis or when that point lies behind the ray's
// origin.
float nearestAxisParameter(math::VecT<3, float> const& o, math::VecT<3, float> const& d,
                           math::VecT<3, float> const& pivot, math::VecT<3, float> const& axis);

} // namespace tq::quelt_sdk::impl
