// Change notifications of the internal node: its own observers, then its
// scene, then the type's Changed procedure, all of one change inside one
// undo group.

#include "quelt_sdk/model/node.h"

#include "quelt_sdk/scene/held_announcements.h"
#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

namespace {

// The scene's notification entry points are members of the internal scene;
// a scene implemented elsewhere hears nothing.
Scene* internalScene(interfaces::IScene* scene)
{
    return dynamic_cast<Scene*>(scene);
}

// Calls `call` on every observer subscribed when the pass starts and still
// subscribed when its turn comes, in subscription order. The lock is held
// throughout; it is recursive, so an observer may (un)subscribe from inside.
// A thread holding a scene's data lock queues the pass (held_announcements.h);
// the queued pass holds the node, and the call its own handles.
template <class Call>
void observerPass(Node& node, Call&& call)
{
    auto pass = [](Node& target, Call const& each) {
        std::lock_guard<std::recursive_mutex> lock(target.m_observerMutex);
        ds::Vector<NodeObserver*> const snapshot(target.m_observers);
        for (NodeObserver* observer : snapshot) {
            if (target.m_observers.contains(observer))
                each(observer);
        }
    };
    if (!held_announcements::deferring()) {
        pass(node, call);
        return;
    }
    held_announcements::later(&node, [pass, keep = quelt_sdk::Node(&node), each = std::forward<Call>(call)] {
        pass(*static_cast<Node*>(keep.get()), each);
    });
}

} // namespace

// ---- Undo groups ------------------------------------------------------------------------------

NodeChangeScope::NodeChangeScope(interfaces::IScene* scene)
{
    if (scene && scene->undoEnabled() && !scene->inUndoGroup()) {
        scene->pushUndoGroup();
        m_scene = scene;
    }
}

NodeChangeScope::~NodeChangeScope()
{
    if (m_scene)
        m_scene->popUndoGroup(String(), String());
}

// ---- Observers --------------------------------------------------------------------------------

bool Node::subscribe(NodeObserver* observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    if (m_observers.contains(observer))
        return false;
    m_observers.push_back(observer);
    return true;
}

bool Node::unsubscribe(NodeObserver* observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    return m_observers.erase(observer) != 0;
}

bool Node::unsubscribeAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    bool const had = !m_observers.empty();
    m_observers.clear();
    return had;
}

// ---- Inputs and outputs added and removed ------------------------------------------------------
// Only the scene hears of these; metadata inputs are nobody's news.

void Node::onInputAdded(interfaces::IInput const* input)
{
    m_dirty = true;
    if (m_quiet || input->isMeta())
        return;
    NodeChangeScope scope(m_globalScene);
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyInputAdded(input);
}

void Node::onInputRemoved(interfaces::IInput const* input)
{
    m_dirty = true;
    if (m_quiet || input->isMeta())
        return;
    NodeChangeScope scope(m_globalScene);
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyInputRemoved(input);
}

void Node::onOutputAdded(interfaces::IOutput const* output)
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyOutputAdded(output);
}

void Node::onOutputRemoved(interfaces::IOutput const* output)
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyOutputRemoved(output);
}

// ---- Values and connections ---------------------------------------------------------------------

void Node::onInputChanged(interfaces::IInput const* input, AttrData const* old)
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    auto* changed = const_cast<interfaces::IInput*>(input);
    observerPass(*this,
                 [handle = quelt_sdk::Input(changed)](NodeObserver* observer) { observer->onInputChanged(handle); });
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyInputChanged(input, old);
    // Only the call that set the mark clears it: changes the procedure makes
    // itself, however many, never run it again.
    if (m_nodeChangedProc && m_changedGuard.exchange(1, std::memory_order_seq_cst) == 0) {
        m_nodeChangedProc(changed);
        m_changedGuard.store(0, std::memory_order_seq_cst);
    }
}

void Node::onInputConnected(interfaces::IInput const* input, interfaces::IOutput const* now,
                            interfaces::IOutput const* before)
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    auto* connected = const_cast<interfaces::IInput*>(input);
    observerPass(*this, [handle = quelt_sdk::Input(connected)](NodeObserver* observer) {
        observer->onInputConnected(handle);
    });
    if (Scene* scene = internalScene(m_globalScene))
        scene->notifyInputConnected(input, now, before);
}

// ---- The node itself, as the scene reports it ---------------------------------------------------

void Node::notifyRemoved()
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    observerPass(*this, [](NodeObserver* observer) { observer->onRemoved(); });
}

void Node::notifyConverted(interfaces::INode* newNode)
{
    m_dirty = true;
    if (m_quiet)
        return;
    NodeChangeScope scope(m_globalScene);
    observerPass(*this, [handle = quelt_sdk::Node(newNode)](NodeObserver* observer) { observer->onConverted(handle); });
}

} // namespace tq::quelt_sdk::impl
