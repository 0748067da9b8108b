// The entry of the USD material translation: which prims are materials, the
// per-import cache under the material's node path, and where the node comes
// from: embedded scene text first, else the network under the material's
// preview surface.

#include "usd/importer_usd.h"

#include "usd/importer_usd_util.h"

namespace tq::quelt_sdk {

Node ImporterUsd::makeMissingMaterial(usd::UsdPrim prim, String key)
{
    Node material =
        findOrCreateNode(nullptr, String("quickMaterial"), key.toSimpleCID(String("unnamed")), primDisplayName(prim));
    if (material)
        material[String("color")] = missingMaterialColor;
    return material;
}

} // namespace tq::quelt_sdk
