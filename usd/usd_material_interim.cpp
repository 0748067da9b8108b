// Stand-in for the translation of USD materials, which is not in the library
// yet: a material prim whose network holds a preview surface becomes one
// plain "lambert" node, without reading a single shader input, texture or
// connection; embedded scene text of materials is not read, and a material
// without a preview surface gets no node (nor the fallback that
// reportMissingMaterials asks for). It warns once per import.

#include "usd/importer_usd.h"

#include "core/system/tq_logging.h"
#include "usd/importer_usd_util.h"
#include "usd/usd_api.h"

namespace tq::quelt_sdk {

namespace {

bool isPreviewSurface(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    usd::TfToken id;
    return prim.GetAttribute(usd::TfToken("info:id")).Get(&id, time) && id == "UsdPreviewSurface";
}

bool holdsPreviewSurface(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    for (usd::UsdPrim const& child : prim.GetChildren())
        if (isPreviewSurface(child, time) || holdsPreviewSurface(child, time))
            return true;
    return false;
}

// Whether the map holds any entry yet: the first material of an import is
// the one that says what the stand-in leaves out.
bool holdsAny(ds::HashMap<String, Node> const& map)
{
    for (unsigned b = 0; b < ds::HashMap<String, Node>::bucketCount; ++b)
        if (map.bucket(b).size() != 0)
            return true;
    return false;
}

} // namespace

Node ImporterUsd::readMaterial(bool* found, usd::UsdPrim prim)
{
    if (!prim.IsValid() || !prim.IsActive() || !prim.IsDefined() || !prim.IsLoaded() || prim.IsAbstract())
        return Node();
    if (!prim.IsA<usd::UsdShadeMaterial>()) {
        if (logDebugEnv())
            logCustomTs("Skipping possible material: %s", prim.GetName().GetText());
        return Node();
    }
    String const key = getPrimPath(rootId, prim);
    if (auto const* entry = materials.findNode(key)) {
        if (found)
            *found = true;
        return entry->value;
    }
    if (holdsPreviewSurface(prim, timeCode)) {
        if (!holdsAny(materials))
            logWarning("USD: Materials are imported as plain lambert stand-ins: shader inputs, textures and "
                       "embedded material text are not read yet.");
        materials.set(key, findOrCreateNode(nullptr, String("lambert"), key.toSimpleCID(String("unnamed")),
                                            primDisplayName(prim)));
    }
    if (found)
        *found = true;
    auto const* entry = materials.findNode(key);
    return entry ? entry->value : Node();
}

} // namespace tq::quelt_sdk
