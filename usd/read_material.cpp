// The entry of the USD material translation: which prims are materials, the
// per-import cache under the material's node path, and where the node comes
// from: embedded scene text first, else the network under the material's
// preview surface.
//
// Every caller takes the node from materials afterwards rather than from the
// answer, so whatever is made must be stored under exactly the key the
// callers form. A material that yields nothing is not stored and is tried
// again on the next request; one stored empty is not.

#include "usd/importer_usd.h"

#include "core/system/tq_logging.h"
#include "usd/importer_usd_util.h"
#include "usd/material_search.h"

namespace tq::quelt_sdk {

namespace {

// The flags a prim must have to be read at all; the stage's default walk
// asks the same of every prim below the root.
bool readable(usd::UsdPrim const& prim)
{
    return prim.IsValid() && prim.IsDefined() && !prim.IsAbstract() && prim.IsActive() && prim.IsLoaded();
}

} // namespace

void ImporterUsd::warnNoPreviewSurface(usd::UsdPrim const& prim)
{
    String const key = String("material ") + String(prim.GetPath().GetText());
    if (unknownShaderIdsWarned.findNode(key))
        return;
    unknownShaderIdsWarned.set(key, true);
    // What the material renders with elsewhere, for the message: the id of
    // the shader its first connected surface output reaches.
    String surfaceId;
    for (usd::UsdAttribute const& attr : prim.GetAttributes()) {
        std::string const& name = attr.GetName().GetString();
        if (name.rfind("outputs:", 0) != 0 || name.size() < 7 || name.compare(name.size() - 7, 7, "surface") != 0)
            continue;
        usd::SdfPathVector sources;
        if (!attr.GetConnections(&sources) || sources.empty())
            continue;
        usd::UsdPrim const shader = stage->GetPrimAtPath(sources.front().GetPrimPath());
        usd::TfToken id;
        usd::UsdAttribute const idAttr =
            shader.IsValid() ? shader.GetAttribute(usd::TfToken("info:id")) : usd::UsdAttribute();
        if (idAttr.IsValid() && idAttr.Get(&id, timeCode) && !id.IsEmpty()) {
            surfaceId = String(id.GetText());
            break;
        }
    }
    if (surfaceId.isEmpty())
        logWarning("USD: Material %s has no UsdPreviewSurface; the prims bound to it render without it.",
                   prim.GetPath().GetText());
    else
        logWarning("USD: Material %s has no UsdPreviewSurface (its surface is '%s', which is not read); the prims "
                   "bound to it render without it.",
                   prim.GetPath().GetText(), surfaceId.buf());
}

Node ImporterUsd::readMaterial(bool* found, usd::UsdPrim prim)
{
    if (found)
        *found = false;
    if (!readable(prim))
        return Node();
    if (!prim.IsA<usd::UsdShadeMaterial>()) {
        if (logDebugEnv())
            logCustomTs("Skipping possible material: %s", prim.GetName().GetText());
        return Node();
    }
    // The cache comes before the text is read or the subtree walked, so a
    // repeated request costs one key and one look-up.
    String const key = getPrimPath(rootId, prim) + materialVariant;
    if (auto const* entry = materials.findNode(key)) {
        if (found)
            *found = true;
        return entry->value;
    }
    if (Node const fromText = readQsaMaterial(found, prim, key))
        return fromText;

    Node result;
    usd::UsdPrim const surface = choosePreviewSurface(prim, findPreviewSurfaces(prim, timeCode));
    if (surface.IsValid()) {
        usd::UsdShadeConnectableAPI api(surface);
        result = traverseConnectableAPI(prim, usd::UsdPrim(), api, String());
        // The material's name, not the surface's: the user knows the look.
        result.setDisplayName(primDisplayName(prim));
        materials.find(key) = result;
    } else {
        warnNoPreviewSurface(prim);
        if (reportMissingMaterials) {
            result = makeMissingMaterial(prim, key);
            materials.find(key) = result;
        }
    }
    if (found)
        *found = true;
    return result;
}

Node ImporterUsd::makeMissingMaterial(usd::UsdPrim prim, String key)
{
    Node material =
        findOrCreateNode(nullptr, String("quickMaterial"), key.toSimpleCID(String("unnamed")), primDisplayName(prim));
    if (material)
        material[String("color")] = missingMaterialColor;
    return material;
}

} // namespace tq::quelt_sdk
