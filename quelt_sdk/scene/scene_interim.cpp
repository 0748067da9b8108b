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

String Scene::ocioConfig() const { return "OCIO"; }
String Scene::applyOcioConfig() const { return "Cannot apply OCIO config."; }
String Scene::colorSpace() const { return "sRGB"; }


// ---- Files -----------------------------------------------------------------------------------

INode* Scene::import(String, SceneProgress*, bool) { return nullptr; }
String Scene::htmlHelp(String) const { return String(); }
String Scene::writeHtmlHelp(String&, String) { return String(); }
bool Scene::showHtmlHelp(String&, String) { return false; }

// ---- Resources -------------------------------------------------------------------------


} // namespace tq::quelt_sdk::impl
