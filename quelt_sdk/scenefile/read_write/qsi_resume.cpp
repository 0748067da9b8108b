// Whether a render pass may resume from the render state its qsi file keeps:
// the scene names the file (scene/scene_outputs.cpp), and the qsi header
// reader of the scene-file formats (scenefile/qsi_header.h) decides.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/scenefile/qsi_header.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;

bool Scene::canResumeQsi(INode* pass) const
{
    if (!pass || !pass->isTypeOf(String("beautyPass")))
        return false;
    unsigned long long const sceneHash = hash(StringVector());
    Node const handle(pass);
    String const state = qsiPath(pass);
    if (state.isEmpty())
        return false;
    // A render stopped while writing leaves only the temporary file behind.
    return QsiHeader::canResumeQsi(state, handle, sceneHash) ||
           QsiHeader::canResumeQsi(tq::Path::changeExt(state, String(".qsi.tmp")), handle, sceneHash);
}

} // namespace tq::quelt_sdk::impl
