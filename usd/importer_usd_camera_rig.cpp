// The camera a stage read as a whole scene renders through: the settings'
// camera, the first visible one, or the default rig framed on every surface
// the stage brought, the whole of their box in view; a stage of spheres and
// boxes alone is framed on them rather than seen from its origin, inside the
// first one.

#include "usd/importer_usd.h"

#include "quelt_sdk/import/default_camera_rig.h"
#include "usd/scene_framing.h"

namespace tq::quelt_sdk {

void ImporterUsd::ensureCameraPath()
{
    Node camera;
    if (ensureSceneCamera(scene, &camera) == SceneCameraEnd::built)
        frameWholeBox(scene, camera, measureSurfaces(scene.world(true)));
}

} // namespace tq::quelt_sdk
