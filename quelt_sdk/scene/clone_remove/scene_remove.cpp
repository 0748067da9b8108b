// Removing one node by its name: every tie to it is cut (connections from
// its outputs, its own connections and node values, and the node values of
// other nodes that name it), then it leaves the scene's tables. With undo on,
// the scene keeps it for restoration; otherwise it is released for good.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/clone_remove/input_rewrite.h"
#include "quelt_sdk/scene/edit_groups.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

bool Scene::removeNode(INode* node)
{
    return node && removeNodeByID(node->id());
}

// The node's own observers hear of the removal after the scene's groups
// close, and a node nobody keeps for undo goes after them.
bool Scene::removeNodeByID(String name)
{
    EditGroups groups(*this);
    INode* node = nullptr;
    bool recording = false;
    {
        DataLock lock(m_nodesMutex);
        recording = m_undo.isEnabled();
        if (recording)
            name = removeUndoPrefixes(name);
        node = findNode(name);
        // A name an import maps may lead to a node that is no longer listed.
        if (!node || !m_nodes.contains(node))
            return false;
        if (!canRemoveNode(node)) {
            logWarning("Cannot remove node %s.", name.buf());
            return false;
        }

        groups.open();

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
        // Over a copy: an observer told of a cut may edit the node list.
        NodeList const others(m_nodes);
        for (INode* other : others) {
            if (other == node)
                continue;
            for (unsigned long long i = 0; i < other->inputCount(); ++i)
                clearNodeRefs(other->inputAt(i), node);
        }

        // The scene's reference moves to the store of removed nodes before anyone
        // hears of the removal, so that an observer may already restore it.
        String const id = node->id();
        if (recording)
            m_removedNodes.find(id).push_back(node);
        m_nodesByName.erase(id);
        m_nodes.erase(node);
        removeFromNameMap(id);
        notifyNodeRemoved(node);
    }
    groups.close();
    if (auto* internal = dynamic_cast<Node*>(node))
        internal->notifyRemoved();

    // Under an outer edit's locks the node's observers are still to be
    // called: it goes after them.
    if (!recording) {
        held_announcements::whenFree(node, [node] {
            detachNode(node);
            node->decRef();
        });
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
