// Upgrade steps 16 and 17: when render passes denoise, and the image dome's
// screen projections under their present names.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

namespace tq::quelt_sdk::impl {

using SdkNode = quelt_sdk::Node;

// The on/off switch became a choice of when to denoise; a pass that denoised
// did so once its render was done. Only the passes the settings render are
// looked at, and only a switch that is still a Bool is one.
void upgradeVersion16(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    interfaces::IScene* target = scene.get();
    if (!target)
        return;
    for (SdkNode pass : upgradeNodes(target->allPasses(), earlier)) {
        if (!pass.hasInput("denoise", AttrType::Bool))
            continue;
        if (pass["denoise"].asBool())
            pass["denoiseImage"] = "atEnd";
        pass.removeInput("denoise");
    }
}

// The old names would select nothing, whichever file brought the dome: the
// domes already in a scene that a file is merged into are renamed as well.
void upgradeVersion17(quelt_sdk::Scene scene, EarlierNodes const&)
{
    for (SdkNode dome : upgradeNodes(scene, StringVector{"imageDome"}, EarlierNodes())) {
        String const projection = dome["projection"].asString();
        if (projection.compareNoCase(String("cameraFit")) == 0)
            dome["projection"] = "screenFit";
        else if (projection.compareNoCase(String("cameraStretch")) == 0)
            dome["projection"] = "screen";
    }
}

} // namespace tq::quelt_sdk::impl
