#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/held_announcements.h"

#include "core/system/tq_logging.h"

#include <exception>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

namespace {

quelt_sdk::Input inputHandle(IInput const* input)
{
    return quelt_sdk::Input(const_cast<IInput*>(input));
}

} // namespace

// ---- The observer list -------------------------------------------------------------------

// A null observer could never be called; it is refused like a repeat.
bool Scene::subscribe(SceneObserver* observer)
{
    if (!observer)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
    if (m_observers.contains(observer))
        return false;
    m_observers.push_back(observer);
    return true;
}

bool Scene::unsubscribe(SceneObserver* observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
    return m_observers.erase(observer) > 0;
}

bool Scene::unsubscribeAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
    bool const had = !m_observers.empty();
    m_observers.clear();
    return had;
}

// The copy fixes who may be called in this pass; the live list decides, at
// each call, whether that one still wants to be. An observer removed by an
// earlier one in the same pass is skipped; one added joins the next pass.
// A thread holding a data lock queues the pass (held_announcements.h), so the
// call is kept by value, with the handles it hands out.
template <class F>
void Scene::observerPass(F&& call)
{
    held_announcements::whenFree(this, [this, call = std::forward<F>(call)] {
        std::lock_guard<std::recursive_mutex> lock(m_observersMutex);
        ds::Vector<SceneObserver*> const snapshot(m_observers);
        for (SceneObserver* observer : snapshot) {
            if (m_observers.contains(observer))
                callObserver(call, observer);
        }
    });
}

// A host's exception stops at its own observer: passed on, it would leave
// the change that raised it half announced (its undo record kept, the other
// observers never told), and some changes are announced from code that
// cannot let an exception through, which ends the process.
template <class F>
void Scene::callObserver(F const& call, SceneObserver* observer)
{
    try {
        call(observer);
    } catch (std::exception const& e) {
        logWarning("A scene observer's callback threw an exception (%s); it was dropped.", e.what());
    } catch (...) {
        logWarning("A scene observer's callback threw an exception (%s); it was dropped.", "not a std::exception");
    }
}

// ---- Change notifications --------------------------------------------------------------

// Reading and parsing rebuild a scene from a file, and a definition document
// defines prototypes: none of that is a change anybody follows. Writing and
// importing are.
bool Scene::suppressed() const noexcept
{
    return m_eventsDisabled.load() > 0 || m_reading || m_parsing || m_parsingDefs;
}

void Scene::notifyNodeAdded(INode* node)
{
    markDirty();
    if (suppressed())
        return;
    if (m_undo.isEnabled())
        m_undo.nodeAdded(node);
    quelt_sdk::Node const handle(node); // keeps the node alive should an observer remove it
    observerPass([handle](SceneObserver* o) { o->onNodeAdded(handle); });
}

void Scene::notifyNodeRemoved(INode* node)
{
    markDirty();
    if (suppressed())
        return;
    if (m_undo.isEnabled())
        m_undo.nodeRemoved(node);
    quelt_sdk::Node const handle(node);
    observerPass([handle](SceneObserver* o) { o->onNodeRemoved(handle); });
}

// The node's own observers hear of the conversion before the scene's; a
// conversion is recorded by the operation that made it, not here.
void Scene::notifyNodeConverted(INode* from, INode* to)
{
    markDirty();
    if (suppressed())
        return;
    quelt_sdk::Node const before(from);
    quelt_sdk::Node const after(to);
    if (auto* internal = dynamic_cast<Node*>(from))
        internal->notifyConverted(to);
    observerPass([before, after](SceneObserver* o) { o->onNodeConverted(before, after); });
}

void Scene::notifyInputAdded(IInput const* input)
{
    markDirty();
    if (suppressed())
        return;
    quelt_sdk::Input const handle = inputHandle(input);
    observerPass([handle](SceneObserver* o) { o->onInputAdded(handle); });
}

void Scene::notifyInputRemoved(IInput const* input)
{
    markDirty();
    if (suppressed())
        return;
    quelt_sdk::Input const handle = inputHandle(input);
    observerPass([handle](SceneObserver* o) { o->onInputRemoved(handle); });
}

void Scene::notifyInputChanged(IInput const* input, AttrData const* previousValue)
{
    markDirty();
    if (suppressed())
        return;
    if (m_undo.isEnabled())
        m_undo.inputChanged(input, previousValue);
    quelt_sdk::Input const handle = inputHandle(input);
    observerPass([handle](SceneObserver* o) { o->onInputChanged(handle); });
}

// Both outputs go to the undo record only; observers hear of a connection,
// a reconnection and a disconnection alike as onInputConnected.
void Scene::notifyInputConnected(IInput const* input, IOutput const* output, IOutput const* previousOutput)
{
    markDirty();
    if (suppressed())
        return;
    if (m_undo.isEnabled())
        m_undo.inputConnected(input, output, previousOutput);
    quelt_sdk::Input const handle = inputHandle(input);
    observerPass([handle](SceneObserver* o) { o->onInputConnected(handle); });
}

void Scene::notifyOutputAdded(IOutput const*)
{
    markDirty();
}

void Scene::notifyOutputRemoved(IOutput const*)
{
    markDirty();
}

// ---- Event and undo groups -------------------------------------------------------------

// Group notifications go out whatever the events switch says: an observer
// that saw a group open must see it close.
void Scene::pushEventGroup()
{
    if (m_eventGroupDepth.fetch_add(1) == 0)
        observerPass([](SceneObserver* o) { o->onBeginEventGroup(); });
}

void Scene::popEventGroup()
{
    if (m_eventGroupDepth.fetch_sub(1) == 1)
        observerPass([](SceneObserver* o) { o->onEndEventGroup(); });
}

// The undo lock guards the count alone and is never held while observers
// run. Outside the data locks the observers lock is taken first, so that a
// count and its announcement are one step for other threads; under them the
// announcement waits (held_announcements.h) and only the count is taken.
void Scene::pushUndoGroup()
{
    std::unique_lock<std::recursive_mutex> observersLock(m_observersMutex, std::defer_lock);
    if (!held_announcements::deferring())
        observersLock.lock();
    int depth = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
        depth = m_undo.pushGroup();
    }
    if (depth == 1)
        observerPass([](SceneObserver* o) { o->onBeginUndoGroup(); });
}

void Scene::popUndoGroup(String redoDesc, String undoDesc)
{
    std::unique_lock<std::recursive_mutex> observersLock(m_observersMutex, std::defer_lock);
    if (!held_announcements::deferring())
        observersLock.lock();
    int depth = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
        depth = m_undo.popGroup(redoDesc, undoDesc);
    }
    if (depth == 0)
        observerPass([](SceneObserver* o) { o->onEndUndoGroup(); });
}

bool Scene::inUndoGroup() const
{
    std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
    return m_undo.inGroup();
}

void Scene::popGroup(String redoDesc, String undoDesc)
{
    if (m_undo.isEnabled())
        popUndoGroup(redoDesc, undoDesc);
    popEventGroup();
}

} // namespace tq::quelt_sdk::impl
