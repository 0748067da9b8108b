// Stand-in for node restoration, narrow enough for undo and redo to replay
// node creations and removals: the most recently removed node of a name comes
// back, last in the node list, and is announced as added.
//
// Not done yet: restoring a name that a live node has taken meanwhile is
// refused (null, nothing changed) instead of giving the restored node a fresh
// name.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/interfaces/node.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::INode;

INode* Scene::restoreNode(String name)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    name = removeUndoPrefixes(name);
    auto* entry = m_removedNodes.findNode(name);
    if (!entry || entry->value.empty() || !entry->value.back())
        return nullptr;
    INode* node = entry->value.back();
    String const id = node->id();
    if (m_nodesByName.findNode(id))
        return nullptr;
    node->setDirty(true);
    entry->value.pop_back();
    m_nodesByName.set(id, node);
    m_nodes.push_back(node);
    addToNameMap(id);
    notifyNodeAdded(node);
    return node;
}

} // namespace tq::quelt_sdk::impl
