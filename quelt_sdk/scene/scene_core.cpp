#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scenefile/read_write/scene_folders.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;

// Starts at all ones so that the first scene of the process gets id 0.
std::atomic<unsigned long long> Scene::s_IDs{~0ull};
std::atomic<int32_t> Scene::s_instCount{0};

// A node implemented outside the library keeps its pointers: it cannot be
// reached to clear them.
void Scene::detachNode(INode* node) noexcept
{
    if (auto* internal = dynamic_cast<Node*>(node)) {
        internal->setGlobalScene(nullptr);
        internal->setLocalScene(nullptr);
    }
}

namespace {

void release(INode* node)
{
    if (node)
        node->decRef();
}

} // namespace

Scene::Scene() : m_id(s_IDs.fetch_add(1) + 1), m_undo(this)
{
    s_instCount.fetch_add(1);
}

// Hidden from hosts: it takes no number of theirs and is not one of theirs
// alive.
Scene::Scene(DefinitionSource) : m_id(~0ull), m_undo(this), m_counted(false) {}

// Nodes can outlive their scene (a host may still hold handles), so every
// node is cut loose before any reference is dropped, and nobody is told:
// events are off and the observer list is gone before the first release.
// Nodes die here, before the libraries whose code they may run are released
// with the members.
Scene::~Scene()
{
    // Announcements this thread still held back for the scene would reach
    // it after it is gone. The observers lock is never taken under the data
    // locks (held_announcements.h).
    held_announcements::drop(this);
    m_eventsDisabled.store(1);
    {
        std::lock_guard<std::recursive_mutex> observersLock(m_observersMutex);
        m_observers.clear();
    }
    {
        DataLock defsLock(m_defsMutex);
        DataLock nodesLock(m_nodesMutex);

        foreachRemoved(detachNode);
        for (INode* node : m_nodes)
            detachNode(node);
        for (INode* node : m_defs)
            detachNode(node);
        for (INode* node : m_clearedDefs)
            detachNode(node);

        foreachRemoved(release);
        for (INode* node : m_nodes)
            release(node);
        for (INode* node : m_defs)
            release(node);
        for (INode* node : m_clearedDefs)
            release(node);

        if (m_counted)
            s_instCount.fetch_sub(1);
    }
    // Nothing the releases raised may wait for a lock this thread holds on
    // another scene.
    held_announcements::drop(this);
    // The nodes that read the files unpacked for this scene are gone.
    removeFoldersOfScene(this);
}

void Scene::markDirty() noexcept
{
    m_changes.fetch_add(1);
    m_hash.store(m_invalidHash);
    m_dirty.store(true);
    m_dirtyStateCached.store(false);
}

String Scene::setLocation(String location)
{
    String previous = m_location;
    m_location = location;
    return previous;
}

// ---- Two scenes ------------------------------------------------------------------------

ScenePairLock::ScenePairLock(Scene const* a, Scene const* b)
{
    if (!a)
        std::swap(a, b);
    if (a && b && (a == b || b->id() < a->id())) {
        if (a == b)
            b = nullptr;
        else
            std::swap(a, b);
    }
    m_first = a;
    m_second = b;
    if (m_first)
        m_first->defsMutex().lock();
    if (m_second)
        m_second->defsMutex().lock();
    if (m_first)
        m_first->nodesMutex().lock();
    if (m_second)
        m_second->nodesMutex().lock();
    held_announcements::enter();
}

ScenePairLock::~ScenePairLock()
{
    if (m_second)
        m_second->nodesMutex().unlock();
    if (m_first)
        m_first->nodesMutex().unlock();
    if (m_second)
        m_second->defsMutex().unlock();
    if (m_first)
        m_first->defsMutex().unlock();
    held_announcements::leave();
}

} // namespace tq::quelt_sdk::impl

extern "C" tq::quelt_sdk::interfaces::IScene* impl_createScene()
{
    return new tq::quelt_sdk::impl::Scene();
}

extern "C" long long impl_sceneInstanceCount()
{
    return static_cast<long long>(tq::quelt_sdk::impl::Scene::instanceCount());
}
