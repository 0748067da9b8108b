// The translation of the stage's content and what a scene read from a stage
// needs besides: every prototype first, under one hidden holder, so that an
// instance met anywhere in the content finds its prototype's node by name;
// then the content under the root; then, for a file read as the scene, the
// root under the world, a beauty pass, an environment, a camera and the
// stage's post-processing texts.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"
#include "usd/virtualized_qsa.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/import/scene_defaults.h"

#include <vector>

namespace tq::quelt_sdk {

void ImporterUsd::translateContent(usd::UsdPrim pseudoRoot, std::optional<ImportScope>& scope)
{
    {
        std::vector<usd::UsdPrim> const prototypes = stage->GetPrototypes();
        Node holder;
        if (!prototypes.empty()) {
            holder = scene.createNode(String("xform"), rootId + String("_prototypes"), String("Prototypes"));
            holder[String("visibility")] = "hidden";
        }
        for (usd::UsdPrim const& prototype : prototypes) {
            Node node = scene.createNode(String("xform"), primName(prototype), String());
            node.parentTo(holder);
            (void)traversePrim(TraversalInfo(), node, prototype);
        }
        (void)traversePrim(TraversalInfo(), root, pseudoRoot);
    }
    // Unloads the stage and frees the transform cache: nothing after this
    // reads a prim.
    scope.reset();
}

void ImporterUsd::completeScene()
{
    attachRootToWorld(scene, root);
    ensureBeautyPass();
    ensureEnvironment();
    ensureCameraPath();
    // Last, so the texts see the scene as completed above.
    parseVirtualizedQsa(scene, false, postprocessQsa);
}

void ImporterUsd::ensureBeautyPass()
{
    ensureSceneBeautyPass(scene);
}

void ImporterUsd::ensureEnvironment()
{
    if (scene.environment() || stateReachesLight(scene))
        return;
    setSkyDomeEnvironment(scene);
}

} // namespace tq::quelt_sdk
