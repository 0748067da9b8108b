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


// ---- Well-known nodes and state ------------------------------------------------------------



} // namespace tq::quelt_sdk::impl
