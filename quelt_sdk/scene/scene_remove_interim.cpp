// Stand-in for node removal and restoration, narrow enough for undo and redo
// to replay node creations and removals: removal cuts every tie to the node
// (connections from its outputs, its own inputs, references held by other
// nodes) inside one event and undo group and keeps the node for restoring
// while undo records; restoration brings the most recent one of a name back.
//
// Not done yet: restoring a name that a live node has taken meanwhile is
// refused (null, nothing changed) instead of giving the restored node a fresh
// name.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/input_rewrite.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

namespace {

// Every input fed by one of the node's outputs lets go of it.
void disconnectOutputs(INode* node)
{
    for (unsigned long long o = 0; o < node->outputCount(); ++o) {
        IOutput* output = node->outputAt(o);
        if (!output)
            continue;
        unsigned long long left = output->inputCount();
        while (left > 0) {
            if (IInput* input = output->inputAt(0))
                input->disconnect();
            unsigned long long const now = output->inputCount();
            if (now >= left)
                break; // an input that would not let go: never loop on it
            left = now;
        }
    }
}

} // namespace

bool Scene::removeNode(INode* node)
{
    return node && removeNodeByID(node->id());
}

bool Scene::removeNodeByID(String name)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    bool const keep = m_undo.isEnabled();
    if (keep)
        name = removeUndoPrefixes(name);
    INode* node = findNode(name);
    if (!node || !m_nodes.contains(node))
        return false;
    if (!canRemoveNode(node)) {
        logWarning("Cannot remove node %s.", node->name().buf());
        return false;
    }
    quelt_sdk::Node const hold(node); // observers may drop every other reference
    String const id = node->id();

    pushEventGroup();
    if (keep)
        pushUndoGroup();
    disconnectOutputs(node);
    for (unsigned long long i = 0; i < node->inputCount(); ++i)
        clearInput(node->inputAt(i));
    NodeList const others(m_nodes);
    for (INode* other : others) {
        if (other == node)
            continue;
        for (unsigned long long i = 0; i < other->inputCount(); ++i)
            clearNodeRefs(other->inputAt(i), node);
    }

    // The scene's reference moves to the store, or goes below.
    if (keep)
        m_removedNodes.find(id).push_back(node);
    m_nodesByName.erase(id);
    m_nodes.erase(node);
    removeFromNameMap(id);
    notifyNodeRemoved(node);
    popGroup(String(), String());
    if (auto* internal = dynamic_cast<Node*>(node))
        internal->notifyRemoved();
    if (!keep) {
        detachNode(node);
        node->decRef();
    }
    return true;
}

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
