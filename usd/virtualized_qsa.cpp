// Role placeholders in the pre- and post-processing texts of a USD stage.

#include "usd/virtualized_qsa.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "usd/importer_usd_util.h"

namespace tq::quelt_sdk {

namespace {

// The node the camera's input of that name holds, unevaluated.
Node cameraInput(Node const& camera, char const* name)
{
    return camera ? camera[String(name)].asNode(false, nullptr) : Node();
}

} // namespace

bool replacePlaceholder(String& text, String placeholder, Node node)
{
    if (!node)
        return false;
    String const id = node.id();
    if (placeholder == id)
        return false;
    // Tested before anything is built: most texts name few roles.
    if (placeholder.isEmpty() || !text.contains(placeholder, false))
        return false;
    text = text.replace(placeholder, id, false, false);
    if (logDebugEnv())
        logCustomTs("pre/post: replaced '%s' with '%s'", placeholder.buf(), id.buf());
    return true;
}

void parseVirtualizedQsa(Scene scene, bool pre, StringVector texts)
{
    if (!scene || texts.empty())
        return;
    for (String const& original : texts) {
        String text = original;
        if (text.isEmpty())
            continue;
        // Looked up afresh for each text: an earlier text may have made the
        // node a later one's placeholder stands for. A longer placeholder
        // comes before the shorter one it begins with ("nncameraXform"
        // before "nncamera").
        replacePlaceholder(text, String("nnstate"), scene.state(true));
        replacePlaceholder(text, String("nnworld"), scene.world(true));
        replacePlaceholder(text, String("nnsettings"), scene.settings(true));
        replacePlaceholder(text, String("nnbeautyPass"), scene.beautyPass());
        // Only the three rows above change the scene before the parse.
        Node const camera = scene.camera();
        replacePlaceholder(text, String("nncameraXform"), scene.cameraPath().parent(0));
        replacePlaceholder(text, String("nncamera"), camera);
        replacePlaceholder(text, String("nnlens"), cameraInput(camera, "lens"));
        replacePlaceholder(text, String("nnsensor"), cameraInput(camera, "sensor"));
        replacePlaceholder(text, String("nnregion"), cameraInput(camera, "region"));
        replacePlaceholder(text, String("nnenvironment"), scene.environment());
        replacePlaceholder(text, String("nnsun"), scene.sun());
        replacePlaceholder(text, String("nngroundPlane"), scene.groundPlane());
        if (!scene.parse(text))
            logError("USD: Failed to parse quelt_%sprocess_data.", pre ? "pre" : "post");
    }
}

} // namespace tq::quelt_sdk
