// The camera a stage read as a whole scene renders through: the settings'
// camera, the first visible one, or the default rig framed on the meshes.
// Stages have always been framed on the two stored corners of each mesh's
// box, not on all eight, and keep that framing.

#include "usd/importer_usd.h"

#include "quelt_sdk/import/default_camera_rig.h"

namespace tq::quelt_sdk {

void ImporterUsd::ensureCameraPath()
{
    Node camera;
    if (ensureSceneCamera(scene, &camera) == SceneCameraEnd::built)
        frameSceneCamera(scene, camera, measureMeshes(scene.world(true), MeshCorners::stored));
}

} // namespace tq::quelt_sdk
