// Construction and destruction of the SDK engine, its observers, and the
// forwarding of the render core's events.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/bsdf/bsdf_data.h"
#include "engine/core/quelt.h"
#include "engine/rireri/cpu/halton_point_set.h"
#include "engine/scene/scene.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

namespace tq::quelt_sdk::impl {

namespace {

// The engines whose observers this thread is calling, as a chain of the
// scopes on its stack, innermost first. A plain pointer on purpose: a
// thread-local with a destructor registers it on first use, and that
// registration takes the dynamic loader's lock, so the first notification
// of a thread would wait for any library being bound meanwhile (the image
// library is bound while the first samples render).
struct CallbackScope;
thread_local CallbackScope const* t_innermost = nullptr;

struct CallbackScope {
    explicit CallbackScope(Engine const* e) : engine(e), outer(t_innermost) { t_innermost = this; }
    ~CallbackScope() { t_innermost = outer; }
    CallbackScope(CallbackScope const&) = delete;
    CallbackScope& operator=(CallbackScope const&) = delete;

    Engine const* engine;
    CallbackScope const* outer;
};

// Engines being taken down on threads of their own (Engine::decRef). The
// process waits for them as it ends, so that none is still stopping its
// render while the process's own objects (the log, the image cache) go.
class Takedowns {
public:
    void begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_pending;
        }
        m_ended.notify_all();
    }
    ~Takedowns()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait(lock, [this] { return m_pending == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_pending = 0;
};

// Made at the first takedown, so it goes before what the engine uses.
Takedowns& takedowns()
{
    static Takedowns pending;
    return pending;
}

} // namespace

Engine::Engine() : hostScene(), core(new quelt::Quelt())
{
    // The path tracer's point set is drawn on a thread of its own while the
    // host loads its scene. (The compensation tables start inflating when the
    // engine scene first makes a material that reads them. The image library
    // is not bound here: its binding holds the dynamic loader's lock, which
    // every by-name lookup of the scene's loading would wait for; the path
    // tracer starts it once its set-up is done.)
    quelt::rireri::cpu::prefetchHaltonPointSet();
    hostScene.subscribe(this);
    core->subscribe(this);
    // The action and display timers act only after events that signal them;
    // the image and watcher timers poll their cheap atomic tests.
    actionTimer = std::make_unique<Timer>(
        [this] {
            if (!destroying && running && !paused && interactiveMode() && !hostScene.inEventGroup())
                processActionsInternal();
        },
        10, true);
    imageTimer = std::make_unique<Timer>([this] { processImageUpdates(); }, 10000, false);
    updateTimer = std::make_unique<Timer>([this] { processUpdates(); }, 10, true);
    watcherTimer = std::make_unique<Timer>([this] { fswCheckDisk(false); }, 250000, false);
}

void Engine::beginDestruction()
{
    destroying = true;
    // Notifications already under way on other threads finish first; one
    // running on this thread (the last handle dropped inside a callback)
    // cannot be waited for.
    std::int32_t const own = inCallback() ? 1 : 0;
    while (notifying.load() > own)
        std::this_thread::yield();
}

void Engine::decRef()
{
    // With one reference left nobody else can take or drop one, so the test
    // cannot be overtaken. The last handle let go inside one of this
    // engine's observer calls: the destructor would join the very thread
    // that is calling (a solver's, the image timer's) or free the engine
    // under the load or start still running below the call. Observers hear
    // nothing more from now on, and the engine is taken down on a thread of
    // its own once the operation under way has let the engine lock go.
    if (refCount() == 1 && inCallback()) {
        destroying = true;
        Takedowns& pending = takedowns();
        pending.begin();
        std::thread([this, &pending] {
            {
                std::lock_guard<std::recursive_mutex> wait(engineMutex);
            }
            RefCounted::decRef();
            pending.end();
        }).detach();
        return;
    }
    RefCounted::decRef();
}

Engine::~Engine()
{
    beginDestruction();
    {
        std::lock_guard<std::recursive_mutex> lock(watcherMutex);
        watchedNodes.clear();
        fswClearWatchedPaths();
    }
    imageTimer->stop();
    actionTimer->stop();
    updateTimer->stop();
    watcherTimer->stop();
    {
        std::lock_guard<std::mutex> lock(actionMutex);
        actionQueue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(nodeFilterMutex);
        nodeFilter.clear();
    }
    // Only the engine leaves the host's scene: a host that handed its scene
    // over keeps its own observers of it.
    hostScene.unsubscribe(this);
    {
        std::lock_guard<std::mutex> lock(observedScenesMutex);
        for (Scene& scene : observedScenes)
            scene.unsubscribe(this);
        observedScenes.clear();
    }
    Scene const renderCopy = queltScene()->sdkScene;
    bool const privateCopy = renderCopy != hostScene;
    hostScene = Scene();
    core->unsubscribe(this);
    if (privateCopy && !renderCopy.isNull())
        const_cast<Scene&>(renderCopy).unsubscribeAll();
    {
        std::lock_guard<std::recursive_mutex> lock(engineMutex);
        core->stop(true, true);
        core->deleteSolvers();
        queltScene()->cloneScene(Scene(nullptr));
    }
    watcherTimer.reset();
    updateTimer.reset();
    imageTimer.reset();
    actionTimer.reset();
    delete core;
    core = nullptr;
    // The tables this engine started inflating read resources the process
    // takes down when it ends.
    quelt::BsdfData::waitForPrefetch();
}

quelt::Scene* Engine::queltScene() const
{
    return core->scene();
}

quelt::SpacePartition* Engine::spacePartition() const
{
    return core->spacePartition();
}

bool Engine::interactiveMode() const
{
    return core->interactiveMode();
}

bool Engine::displayTransformEnabled() const
{
    return core->displayTransformEnabled();
}

// ---- Observers ---------------------------------------------------------------------

bool Engine::subscribe(EngineObserver* observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    if (!observer || std::find(observers.begin(), observers.end(), observer) != observers.end())
        return false;
    observers.push_back(observer);
    return true;
}

bool Engine::unsubscribe(EngineObserver* observer)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        std::uint64_t const before = observers.size();
        ds::Vector<EngineObserver*> kept;
        for (EngineObserver* o : observers)
            if (o != observer)
                kept.push_back(o);
        observers = std::move(kept);
        removed = observers.size() != before;
    }
    // The host may destroy the observer once this returns.
    if (removed)
        waitForCallsUnderWay();
    return removed;
}

bool Engine::unsubscribeAll()
{
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        held = !observers.empty();
        observers.reserve(0);
    }
    if (held)
        waitForCallsUnderWay();
    return held;
}

void Engine::waitForCallsUnderWay()
{
    if (inCallback())
        return;
    std::unique_lock<std::mutex> lock(callsMutex);
    std::uint64_t const before = callsBegun;
    ++releasesWaiting;
    callsChanged.notify_all();
    callsChanged.wait(lock, [&] {
        for (std::uint64_t call : callsUnderWay)
            if (call <= before)
                return false;
        return true;
    });
    --releasesWaiting;
}

bool Engine::waitForReleaseUnderWay(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(callsMutex);
    return callsChanged.wait_for(lock, limit, [this] { return releasesWaiting > 0; });
}

bool Engine::subscribeTo(Scene scene)
{
    std::lock_guard<std::mutex> lock(observedScenesMutex);
    if (!scene.subscribe(this))
        return false;
    observedScenes.push_back(scene);
    return true;
}

bool Engine::unsubscribeFrom(Scene scene)
{
    std::lock_guard<std::mutex> lock(observedScenesMutex);
    ds::Vector<Scene> kept;
    for (Scene const& s : observedScenes)
        if (s != scene)
            kept.push_back(s);
    observedScenes = std::move(kept);
    return scene.unsubscribe(this);
}

void Engine::notifyObservers(std::function<void(EngineObserver*)> const& f)
{
    // Counted before the flag is read: destruction waits for every
    // notification that saw the flag clear, so none runs after it.
    ++notifying;
    struct Leave {
        std::atomic<std::int32_t>& count;
        ~Leave() { --count; }
    } leave{notifying};
    if (destroying)
        return;
    // Numbered before the list is copied: an unsubscribe that took its
    // observer off the list before the copy is not held up by this call,
    // and one that did so after waits for it.
    std::uint64_t call = 0;
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        call = ++callsBegun;
        callsUnderWay.push_back(call);
    }
    struct Done {
        Engine& engine;
        std::uint64_t call;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> lock(engine.callsMutex);
                ds::Vector<std::uint64_t>& calls = engine.callsUnderWay;
                for (std::uint64_t i = 0; i < calls.size(); ++i) {
                    if (calls[i] == call) {
                        calls[i] = calls.back();
                        calls.pop_back();
                        break;
                    }
                }
            }
            engine.callsChanged.notify_all();
        }
    } done{*this, call};
    ds::Vector<EngineObserver*> copy;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        copy = observers;
    }
    CallbackScope scope(this);
    for (EngineObserver* o : copy) {
        if (destroying)
            return;
        // A host's exception must not cross into the engine: on the
        // engine's threads nothing above could catch it and the process
        // would end, and on the host's own thread it would leave a load or
        // a start half done. It is dropped, and the others are still called.
        try {
            f(o);
        } catch (std::exception const& e) {
            reportObserverException(e.what());
        } catch (...) {
            reportObserverException(nullptr);
        }
    }
}

void Engine::reportObserverException(char const* what)
{
    // Once a render, since an observer that throws usually throws at every
    // progress report. A warning, not an error: a failed start names the
    // first error it logged as its reason, and this is never the reason.
    std::uint64_t const round = logRound();
    if (observerExceptionRound.exchange(round) == round)
        return;
    logWarning("An engine observer's callback threw an exception (%s); it was dropped and the engine carries on.",
               what ? what : "not a std::exception");
}

bool Engine::inCallback() const
{
    for (CallbackScope const* scope = t_innermost; scope != nullptr; scope = scope->outer)
        if (scope->engine == this)
            return true;
    return false;
}

bool Engine::refuseInCallback(char const* operation) const
{
    if (!inCallback())
        return false;
    // Waiting here would wait for the very thread that is calling.
    logError("Cannot %s from inside an engine observer callback.", operation);
    return true;
}

void Engine::notifyEnd()
{
    notifyObservers([](EngineObserver* o) { o->onEnd(String()); });
}

void Engine::notifyInteractiveEnd()
{
    if (interactiveEndOwed.exchange(false))
        notifyEnd();
}

String Engine::beautyPassName(Scene scene)
{
    if (scene.isNull() || scene.nodeCount() == 0)
        return Node().id();
    return scene.beautyPass().id();
}

// ---- Forwarded events of the render core ----------------------------------------------

void Engine::onStart(String pass)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onStart(pass); });
}

void Engine::onStatus(String pass, String message)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onStatus(pass, message); });
}

void Engine::onError(String pass, String message)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onError(pass, message); });
}

void Engine::onProgress(String pass, Progress progress)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onProgress(pass, progress); });
}

void Engine::onPause(String) {}

void Engine::onStop(String pass)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onStop(pass); });
}

void Engine::onAbort(String) {}

void Engine::onEnd(String pass)
{
    if (!destroying)
        notifyObservers([&](EngineObserver* o) { o->onEnd(pass); });
}

void Engine::doEvents()
{
    if (!destroying)
        notifyObservers([](EngineObserver* o) { o->doEvents(); });
}

void Engine::setFilter(NodeVector nodes)
{
    std::lock_guard<std::mutex> lock(nodeFilterMutex);
    nodeFilter.clear();
    for (std::uint64_t i = 0; i < nodes.size(); ++i)
        nodeFilter.push_back(nodes[i]);
}

void Engine::signalActions()
{
    if (actionTimer)
        actionTimer->signal();
}

} // namespace tq::quelt_sdk::impl
