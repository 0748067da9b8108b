// Stand-in for the quick material's node type, which the core node
// definitions do not declare yet: while a scene has no "quickMaterial"
// definition, an imported mesh keeps the scene's default material, and the
// import says so once.

#include "quelt_sdk/import/importer.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

bool Importer::quickMaterialsDefined()
{
    if (scene.findDef(String("quickMaterial")))
        return true;
    if (!quickMaterialsMissingSaid) {
        quickMaterialsMissingSaid = true;
        logWarning("Quick materials are not defined yet: the materials of %s are left out and its meshes keep the "
                   "scene's default material.",
                   path.buf());
    }
    return false;
}

} // namespace tq::quelt_sdk
