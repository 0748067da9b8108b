// Node queries by name and by type, and the input an attribute path names.
// They never change the scene; the lists they hand out are node iterators
// that hold their own references.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/model/node.h"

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
    DataLock lock(m_nodesMutex);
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

// The first token names the node; the node resolves the whole list, its own
// name included, so a path is read the same whether it reaches the node
// through the scene or directly.
interfaces::IInput* Scene::parseInputPath(String path)
{
    ds::Vector<PathParser::Token> const tokens = PathParser::parsePath(path);
    if (tokens.empty())
        return nullptr;
    INode* node = findNode(tokens[0].text);
    if (!node)
        return nullptr;
    if (auto* internal = dynamic_cast<Node*>(node))
        return internal->parseInputPath(tokens);
    return node->parseInputPath(path);
}

} // namespace tq::quelt_sdk::impl
