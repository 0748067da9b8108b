#include "usd/material_search.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "usd/importer_usd_util.h"


namespace tq::quelt_sdk {

namespace {

char const previewSurfaceId[] = "UsdPreviewSurface";

// Calls visit for prim and then for every prim of its default-listed
// subtree, each before the prims below it and a child's whole subtree before
// its next sibling. An explicit stack rather than recursion: the layer lets
// paths grow a thousand elements deep, and the walk must not lean on the
// thread's stack for that. The visitor cannot end the walk or prune it.
template <class Visitor>
void traversePossibleNodeGraph(usd::UsdPrim prim, Visitor visit)
{
    if (!prim.IsValid())
        return;
    std::vector<usd::UsdPrim> pending{prim};
    while (!pending.empty()) {
        usd::UsdPrim const current = pending.back();
        pending.pop_back();
        visit(current);
        // Pushed last child first, so the first child is taken next. An
        // instanceable material lists no children of its own: its network
        // lives in the prototype, seen here through the instance's proxies,
        // whose paths its connections name (below a proxy, the default
        // listing holds proxies). An instance further down stays unwalked.
        usd::UsdPrimSiblingRange const children = current == prim && prim.IsInstance()
                                                      ? current.GetFilteredChildren(usd::UsdTraverseInstanceProxies())
                                                      : current.GetChildren();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// Whether the prim's "info:id" reads the preview surface's id at time. A
// missing or unreadable id never matches; the token is fresh for each prim,
// so a failed read cannot leave an earlier prim's id behind.
bool isPreviewSurface(usd::UsdPrim const& prim, usd::UsdTimeCode time)
{
    static usd::TfToken const idName("info:id");
    usd::UsdAttribute const attribute = prim.GetAttribute(idName);
    if (!attribute)
        return false;
    usd::TfToken id;
    if (!attribute.Get(&id, time))
        return false;
    return id.GetString() == previewSurfaceId;
}

} // namespace

std::vector<usd::UsdPrim> findPreviewSurfaces(usd::UsdPrim material, usd::UsdTimeCode time)
{
    std::vector<usd::UsdPrim> surfaces;
    traversePossibleNodeGraph(material, [&surfaces, &time](usd::UsdPrim prim) {
        if (prim.IsValid() && isPreviewSurface(prim, time))
            surfaces.push_back(prim);
    });
    return surfaces;
}

usd::UsdPrim choosePreviewSurface(usd::UsdPrim material, std::vector<usd::UsdPrim> const& surfaces)
{
    if (surfaces.size() == 1)
        return surfaces.front();
    if (surfaces.empty()) {
        if (logDebugEnv())
            logCustomTs("no UsdPreviewSurface found for material %s.", material.GetName().GetText());
        return usd::UsdPrim();
    }
    if (logDebugEnv())
        logCustomTs("there are %d UsdPreviewSurface Shaders for material %s.", static_cast<int>(surfaces.size()),
                    material.GetName().GetText());
    // Exporters name the surface they mean "PBRShader" or "material_shader";
    // a later one of a name overrides an earlier, while among surfaces of
    // other names the first stays.
    usd::UsdPrim pbrShader;
    usd::UsdPrim materialShader;
    usd::UsdPrim other;
    for (usd::UsdPrim const& surface : surfaces) {
        String const name = primName(surface);
        if (name == "material_shader")
            materialShader = surface;
        else if (name == "PBRShader")
            pbrShader = surface;
        else if (!other.IsValid())
            other = surface;
    }
    if (pbrShader.IsValid())
        return pbrShader;
    if (materialShader.IsValid())
        return materialShader;
    return other;
}

} // namespace tq::quelt_sdk
