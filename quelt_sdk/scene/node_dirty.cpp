// The node's state as its scene sees it: the dirty flag, which the scene
// caches for its whole graph, and the nodes it depends on as a snapshot
// iterator of the scene's queries. They sit with the scene because they
// answer through it; what a node is and how it depends on others stays with
// the node (quelt_sdk/model/node_identity.cpp).

#include "quelt_sdk/model/node.h"

#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/queries/node_iterator.h"
#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

// ---- Dirty state ------------------------------------------------------------------------------------

void Node::setDirty(bool dirty)
{
    m_dirty = dirty;
    if (dirty) {
        if (auto* scene = dynamic_cast<Scene*>(m_globalScene))
            scene->markDirty();
    }
}

bool Node::dirty(bool deep) const
{
    auto* self = const_cast<Node*>(this);
    if (m_dirty)
        return true;
    // A cached answer of the scene stands for the whole graph.
    if (auto const* scene = dynamic_cast<Scene const*>(m_globalScene); scene && scene->isDirtyStateCached())
        return false;
    if (!deep) {
        self->m_dirty = false;
        return false;
    }
    NodeList deps;
    collectDependencies(this, deps, false);
    for (interfaces::INode* node : deps) {
        if (node != this && node->dirty(false)) {
            self->m_dirty = true;
            return true;
        }
    }
    self->m_dirty = false;
    return false;
}

// ---- Dependencies ------------------------------------------------------------------------------------

interfaces::INodeIterator* Node::dependencies(bool sorted, bool downstream) const
{
    NodeList deps;
    collectDependencies(this, deps, downstream);
    deps.erase(const_cast<Node*>(this));
    return new NodeIterator(deps, sorted, true);
}

} // namespace tq::quelt_sdk::impl
