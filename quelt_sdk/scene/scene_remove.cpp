// Removing one node by its name: every tie to it is cut (connections from
// its outputs, its own connections and node values, and the node values of
// other nodes that name it), then it leaves the scene's tables. With undo on,
// the scene keeps it for restoration; otherwise it is released for good.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/node.h"

#include <cstring>
#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

namespace {

bool isContainer(IInput const* input)
{
    return input->isArray(AttrType::Null) || input->isObject();
}

// Disconnects the input and everything below it and empties every node
// value among them.
void clearInput(IInput* input)
{
    if (!input)
        return;
    input->disconnect();
    if (input->isNode()) {
        INode* held = nullptr;
        if (input->getNode(held, false, nullptr) && held)
            input->setNode(nullptr);
    } else if (isContainer(input)) {
        for (unsigned long long i = 0; i < input->inputCount(); ++i)
            clearInput(input->inputAt(i));
    }
}

// Empties every node value naming the node, in the input and below it.
// Connections stay: those to the node's outputs are cut by the removal itself.
void clearNodeRefs(IInput* input, INode* node)
{
    if (!input || !node)
        return;
    if (input->isNode()) {
        INode* held = nullptr;
        if (input->getNode(held, false, nullptr) && held == node)
            input->setNode(nullptr);
    } else if (isContainer(input)) {
        for (unsigned long long i = 0; i < input->inputCount(); ++i)
            clearNodeRefs(input->inputAt(i), node);
    }
}

// The scene's undo texts put these before node names; a removal asked for
// while undo records names the node itself.
String removeUndoPrefixes(String name)
{
    for (char const* prefix : {"$undo_add$", "$redo_add$", "$undo_remove$", "$redo_remove$"}) {
        int const at = name.find(String(prefix), false, 0);
        if (at >= 0)
            name = name.substring(0, static_cast<unsigned long>(at)) +
                   name.substring(static_cast<unsigned long>(at) + std::strlen(prefix), ~0ul);
    }
    return name;
}

} // namespace

bool Scene::removeNodeByID(String name)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    bool const recording = m_undo.isEnabled();
    if (recording)
        name = removeUndoPrefixes(name);
    INode* node = findNode(name);
    if (!node)
        return false;
    if (!canRemoveNode(node)) {
        logWarning("Cannot remove node %s.", name.buf());
        return false;
    }

    pushEventGroup();
    if (recording)
        pushUndoGroup();

    for (unsigned long long i = 0; i < node->outputCount(); ++i) {
        IOutput* output = node->outputAt(i);
        if (!output)
            continue;
        // Over a copy: each disconnection edits the output's list.
        ds::Vector<IInput*> fed;
        for (unsigned long long j = 0; j < output->inputCount(); ++j)
            fed.push_back(output->inputAt(j));
        for (IInput* input : fed)
            input->disconnect();
    }
    for (unsigned long long i = 0; i < node->inputCount(); ++i)
        clearInput(node->inputAt(i));
    for (INode* other : m_nodes) {
        if (other == node)
            continue;
        for (unsigned long long i = 0; i < other->inputCount(); ++i)
            clearNodeRefs(other->inputAt(i), node);
    }

    String const id = node->id();
    m_nodesByName.erase(id);
    m_nodes.erase(node);
    removeFromNameMap(id);
    notifyNodeRemoved(node);
    popGroup(String(), String());
    if (auto* internal = dynamic_cast<Node*>(node))
        internal->notifyRemoved();

    // The scene's reference moves to the store of removed nodes, or goes.
    if (recording) {
        m_removedNodes.find(id).push_back(node);
    } else {
        detachNode(node);
        node->decRef();
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
