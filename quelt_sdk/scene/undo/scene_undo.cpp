// The scene's undo history: the switches and queries forward to the undo
// manager; clearing also lets go of the nodes kept for restoring. Opening
// and closing undo groups, which tell the observers, live with the other
// group notifications (scene_observers.cpp).

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;

long long Scene::undoLimit() const
{
    return m_undo.undoLimit();
}

void Scene::setUndoLimit(long long limit)
{
    m_undo.setUndoLimit(limit);
}

bool Scene::canUndo() const
{
    return m_undo.canUndo();
}

bool Scene::canRedo() const
{
    return m_undo.canRedo();
}

StringVector Scene::undoList() const
{
    return m_undo.undoList();
}

StringVector Scene::redoList() const
{
    return m_undo.redoList();
}

bool Scene::undo(unsigned long long count)
{
    return m_undo.undo(count);
}

bool Scene::redo(unsigned long long count)
{
    return m_undo.redo(count);
}

// The actions go first, so that a removed node that only they still held
// is destroyed with the store's reference, after its name and scene are gone.
void Scene::clearUndo()
{
    DataLock lock(m_nodesMutex);
    m_undo.clearUndo();
    m_undo.clearRedo();
    foreachRemoved([this](INode* node) { removeFromNameMap(node->id()); });
    foreachRemoved(detachNode);
    foreachRemoved([](INode* node) { node->decRef(); });
    m_removedNodes = ds::HashMap<String, NodeList>();
}

} // namespace tq::quelt_sdk::impl
