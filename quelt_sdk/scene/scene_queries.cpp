// Node queries by name and by type. They never change the scene; the lists
// they hand out are node iterators that hold their own references.

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// An empty type matches every node.
StringVector typeList(String const& type)
{
    StringVector list;
    if (!type.isEmpty())
        list.push_back(type);
    return list;
}

} // namespace

unsigned long long Scene::nodeCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    return m_nodes.size();
}

INodeIterator* Scene::findNodes(StringVector ids, bool topoSort, bool keepDependencies) const
{
    NodeList found;
    for (String const& id : ids) {
        if (INode* node = findNode(id))
            found.push_back(node);
    }
    return new NodeIterator(found, topoSort, keepDependencies);
}

StringVector Scene::nodeNamesByType(String type) const
{
    return nodeNamesByTypes(typeList(type));
}

StringVector Scene::nodeNamesByTypes(StringVector types) const
{
    StringVector names;
    for (INode* node : m_nodes) {
        if (node && (types.empty() || node->isTypeOfAny(types)))
            names.push_back(node->id());
    }
    return names;
}

INodeIterator* Scene::nodesByType(String type, bool topoSort) const
{
    return nodesByTypes(typeList(type), topoSort);
}

INodeIterator* Scene::nodesByTypes(StringVector types, bool topoSort) const
{
    return new NodeIterator(this, types, topoSort);
}

} // namespace tq::quelt_sdk::impl
