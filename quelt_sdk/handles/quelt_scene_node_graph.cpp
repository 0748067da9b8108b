// The node handle in the scene graph: children, parenting, dependencies and
// scene paths.
//
// The node hands its iterators and paths over with one reference each, which
// the handle must drop: iterators are drained into a vector that releases
// them, and a path is wrapped before its handed-over reference goes.

#include "quelt_sdk/handles/quelt_scene_node.h"

#include "quelt_sdk/handles/internal/to_vector.h"

namespace tq::quelt_sdk {

namespace {

// The returned handle keeps the only reference left.
Path takeOver(interfaces::IPath* path)
{
    Path handle(path);
    if (path)
        path->decRef();
    return handle;
}

} // namespace

NodeVector Node::children(long long depth) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->children(depth)) : NodeVector();
}

long long Node::indexIn(Node parent) const
{
    return m_ptr ? m_ptr->indexIn(parent.get()) : -1;
}

bool Node::parentTo(Node parent)
{
    return m_ptr && m_ptr->parentTo(parent.get());
}

bool Node::unparentFrom(Node parent)
{
    return m_ptr && m_ptr->unparentFrom(parent.get());
}

NodeVector Node::dependencies(bool sorted, bool downstream) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->dependencies(sorted, downstream)) : NodeVector();
}

PathVector Node::paths(String type, bool visibleOnly) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsForType(type, visibleOnly)) : PathVector();
}

PathVector Node::paths(StringVector types, bool visibleOnly) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsForTypes(types, visibleOnly)) : PathVector();
}

PathVector Node::pathsTo(Node node, bool visibleOnly) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsToNode(node.get(), visibleOnly)) : PathVector();
}

PathVector Node::pathsTo(String id, bool visibleOnly) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsToID(id, visibleOnly)) : PathVector();
}

Path Node::firstPathTo(Node node, bool visibleOnly) const
{
    return m_ptr ? takeOver(m_ptr->firstPathToNode(node.get(), visibleOnly)) : Path();
}

Path Node::firstPathTo(String id, bool visibleOnly) const
{
    return m_ptr ? takeOver(m_ptr->firstPathToID(id, visibleOnly)) : Path();
}

} // namespace tq::quelt_sdk
