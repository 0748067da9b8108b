// Stand-in for the "reference" procedures of the core node library: Prep
// reads the scene file the node names into the node's own scene, below the
// node, and records which file it read and when that file last changed.
//
// Not done yet: the node keeps no data of its own and offers no outputs; a
// file that cannot be read is reported and leaves the node's scene as it
// was, without any fallback.

#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::interfaces::INode;

namespace {

tq::quelt_sdk::Input hiddenInput(Node& node, char const* name, AttrType type)
{
    String const inputName(name);
    return node.hasInput(inputName, type) ? node.input(inputName) : node.createInput(inputName, type);
}

} // namespace

extern "C" TQ_API bool referenceInit(INode* node, void**)
{
    return node != nullptr;
}

extern "C" TQ_API bool referencePrep(INode* node, void*)
{
    if (!node)
        return false;
    Node self(node);
    String const path = self.asPath();
    if (path.isEmpty())
        return false;
    tq::Path const file(path, true);
    tq::quelt_sdk::Scene scene = self.scene(true);
    // Imported, the file's own global and state stay behind and its world
    // arrives as one more node, which goes below the reference.
    Node world = scene.import(path, nullptr, false);
    if (world.isNull()) {
        tq::logError("Reference '%s' could not read %s.", self.name().buf(), path.buf());
        return false;
    }
    if (world.get() != self.get())
        world.parentTo(self);
    hiddenInput(self, "_path", AttrType::String).set(path);
    hiddenInput(self, "_mtime", AttrType::UInt).set(static_cast<unsigned long long>(file.mtime()));
    return true;
}

extern "C" TQ_API bool referenceFree(INode*, void** data)
{
    *data = nullptr;
    return true;
}
