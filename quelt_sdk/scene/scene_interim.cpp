// Stand-ins for the scene operations whose own families (library loading,
// node creation, naming, removal, cloning and conversion, the well-known
// nodes, paths, files, help, gathering resources and the
// dirty state) are not in the library yet. Each answers with the empty
// result of its kind, or from the scene's own fields where those already
// hold the answer, and changes nothing it cannot undo. Each family's own
// source replaces its block here when it lands.

#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IPath;
using interfaces::IPathIterator;

// ---- Nodes ----------------------------------------------------------------------------

INode* Scene::convertNode(INode*, String) { return nullptr; }
INode* Scene::cloneNode(INode*, bool, bool) { return nullptr; }
INode* Scene::cloneNodeByID(String, bool, bool) { return nullptr; }
INodeIterator* Scene::cloneNodesByID(StringVector, bool, bool) { return new NodeIterator(NodeList(), false, false); }
unsigned long long Scene::clearNodes(bool, StringVector) { return 0; }
StringVector Scene::removeNodes(String) { return StringVector(); }
StringVector Scene::removeNodesByID(StringVector) { return StringVector(); }

// ---- Well-known nodes and state ------------------------------------------------------------

INodeIterator* Scene::unreferencedNodes(StringVector) const { return new NodeIterator(NodeList(), false, false); }


} // namespace tq::quelt_sdk::impl
