// The scene's path queries: the world node's own path queries, so the scene
// and a node walk the graph the same way. A scene without a world node has
// no paths; none is made.

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::IPath;
using interfaces::IPathIterator;

IPathIterator* Scene::pathsByType(String type, bool cull) const
{
    INode* root = world(false);
    return root ? root->pathsForType(type, cull) : nullptr;
}

IPathIterator* Scene::pathsByTypes(StringVector types, bool cull) const
{
    INode* root = world(false);
    return root ? root->pathsForTypes(types, cull) : nullptr;
}

IPathIterator* Scene::pathsToNode(INode* node, bool cull) const
{
    INode* root = world(false);
    return root ? root->pathsToNode(node, cull) : nullptr;
}

IPathIterator* Scene::pathsToID(String id, bool cull) const
{
    INode* root = world(false);
    return root ? root->pathsToID(id, cull) : nullptr;
}

IPath* Scene::firstPathToNode(INode* node, bool cull) const
{
    INode* root = world(false);
    return root ? root->firstPathToNode(node, cull) : nullptr;
}

IPath* Scene::firstPathToID(String id, bool cull) const
{
    INode* root = world(false);
    return root ? root->firstPathToID(id, cull) : nullptr;
}

} // namespace tq::quelt_sdk::impl
