// The scene's path queries: the path walks of the scene graph, rooted at the
// world node. A scene without a world node has no paths; none is made.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/scene/path_iterator.h"
#include "quelt_sdk/scene/scenepath.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::IPath;
using interfaces::IPathIterator;

namespace {

// The first path of a first-only walk, with a reference for the caller.
IPath* firstOf(PathIterator* it)
{
    IPath* path = it->first();
    if (path)
        path->incRef();
    it->decRef();
    return path;
}

} // namespace

IPathIterator* Scene::pathsByType(String type, bool cull) const
{
    StringVector types;
    if (!type.isEmpty())
        types.push_back(type);
    return pathsByTypes(types, cull);
}

IPathIterator* Scene::pathsByTypes(StringVector types, bool cull) const
{
    INode* root = world(false);
    return root ? new PathIterator(root, types, cull, false) : nullptr;
}

IPathIterator* Scene::pathsToNode(INode* node, bool cull) const
{
    INode* root = world(false);
    return root && node ? new PathIterator(root, node, cull, false) : nullptr;
}

IPathIterator* Scene::pathsToID(String id, bool cull) const
{
    return pathsToNode(findNode(id), cull);
}

IPath* Scene::firstPathToNode(INode* node, bool cull) const
{
    INode* root = world(false);
    return root && node ? firstOf(new PathIterator(root, node, cull, true)) : nullptr;
}

IPath* Scene::firstPathToID(String id, bool cull) const
{
    return firstPathToNode(findNode(id), cull);
}

} // namespace tq::quelt_sdk::impl
