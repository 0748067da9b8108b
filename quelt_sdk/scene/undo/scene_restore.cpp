// Bringing back a removed node by name: the most recently removed node of the
// name returns, marked dirty, last in the node list, and is announced as
// added. It comes back as it was left, cut loose: the connections and
// references its removal cut return only when the removal's undo group is
// undone as a whole, since they were recorded there.
//
// Undo and redo never restore a name that a live node holds (they undo the
// newer node's creation first), but a host may. Two live nodes under one name
// would leave one of them unreachable by name, so the restored node then
// takes a fresh name made from its own, as a new node would.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::INode;

namespace {

// The inputs and outputs keep their paths, which start with the node's name.
void rename(Node& node, String const& name)
{
    node.m_name = name;
    for (interfaces::IInput* input : node.m_inputs) {
        if (auto* internal = dynamic_cast<Input*>(input))
            internal->setPath();
    }
    for (interfaces::IOutput* output : node.m_outputs) {
        if (auto* internal = dynamic_cast<Output*>(output))
            internal->setPath();
    }
}

} // namespace

INode* Scene::restoreNode(String name)
{
    DataLock lock(m_nodesMutex);
    name = removeUndoPrefixes(name);
    auto* entry = m_removedNodes.findNode(name);
    if (!entry || entry->value.empty() || !entry->value.back())
        return nullptr;
    INode* node = entry->value.back();
    String id = node->id();
    if (m_nodesByName.findNode(id)) {
        // A node implemented outside the library cannot be renamed.
        auto* internal = dynamic_cast<Node*>(node);
        if (!internal) {
            logWarning("Cannot restore node %s: its name is taken.", id.buf());
            return nullptr;
        }
        bool illegal = false;
        String const fresh = createNodeName(id, node->type(), illegal);
        logWarning("Node name '%s' is taken, restoring the removed node as '%s'.", id.buf(), fresh.buf());
        rename(*internal, fresh);
        id = fresh;
    }
    node->setDirty(true);
    entry->value.pop_back();
    m_nodesByName.set(id, node);
    m_nodes.push_back(node);
    addToNameMap(id);
    notifyNodeAdded(node);
    return node;
}

} // namespace tq::quelt_sdk::impl
