// Material bindings: the material a prim binds (its own or inherited),
// translated once per import and found again by its node path, on the
// prim's transform node; and the per-face materials of a mesh's
// GeomSubsets on the mesh's transform node.

#include "usd/importer_usd_bindings.h"

#include "core/containers/tq_bufref.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "usd/display_color.h"
#include "usd/importer_usd_util.h"
#include "usd/node_connection.h"
#include "usd/importer_usd_walk_steps.h"
#include "usd/usd_api.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// The grey of a gprim whose display opacity is authored and colour is not.
constexpr double displayGrey = 0.18;

// The token an attribute holds; the empty token when it is not there or
// not readable.
usd::TfToken readToken(usd::UsdAttribute const& attribute, usd::UsdTimeCode time)
{
    usd::TfToken token;
    if (attribute.IsValid())
        attribute.Get(&token, time);
    return token;
}

String textOf(usd::TfToken const& token)
{
    return String(token.GetText());
}

// Where a subset's material lives: the prim and its node path, both empty
// while none is found.
struct SubsetMaterial {
    usd::UsdPrim prim;
    String path;
};

SubsetMaterial materialAt(ImporterUsd& importer, String const& pathText)
{
    SubsetMaterial found;
    found.prim = importer.stage->GetPrimAtPath(usd::SdfPath(pathText.buf()));
    found.path = getPrimPath(importer.rootId, found.prim);
    return found;
}

// The custom attribute first: a material path as written, or, when that
// names no prim, the same path with its first component made "Scene" (the
// root prim some writers rename on export). Empty when the attribute is not
// there or neither form names a prim.
SubsetMaterial materialOfCustomBinding(ImporterUsd& importer, usd::UsdPrim const& subsetPrim)
{
    SubsetMaterial found;
    usd::UsdAttribute const custom = subsetPrim.GetAttribute(usd::TfToken("kx:material:binding"));
    if (!custom.IsValid())
        return found;
    String text = textOf(readToken(custom, importer.timeCode));
    if (!text.isEmpty())
        found = materialAt(importer, text);
    if (found.path.isEmpty()) {
        text = String("/Scene/") + text.fromFirst('/', false).fromFirst('/', false);
        found = materialAt(importer, text);
    }
    return found;
}

// The relationship next: its first target, or the first forwarded one when
// it has no direct target. False when there is neither; a target that
// names no prim leaves found empty and still counts.
bool materialOfRelationship(ImporterUsd& importer, usd::UsdPrim const& subsetPrim, SubsetMaterial& found)
{
    usd::UsdRelationship const rel = subsetPrim.GetRelationship(usd::TfToken("material:binding"));
    if (!rel.IsValid())
        return false;
    usd::SdfPathVector targets;
    if (!rel.GetTargets(&targets) || targets.empty()) {
        targets.clear();
        if (!rel.GetForwardedTargets(&targets) || targets.empty())
            return false;
    }
    found.prim = importer.stage->GetPrimAtPath(targets.front());
    found.path = getPrimPath(importer.rootId, found.prim);
    return true;
}

} // namespace

Node ImporterUsd::translateMaterial(usd::UsdPrim prim)
{
    return materialReader ? materialReader(nullptr, prim) : readMaterial(nullptr, prim);
}

bool ImporterUsd::boundMaterialNode(usd::UsdShadeMaterialBindingAPI const& binding, Node& node, String* key)
{
    usd::UsdShadeMaterial material;
    for (String const& purpose : materialBindingPurposes) {
        // Bindings of the older form, without the applied API, count too.
        material = binding.ComputeBoundMaterial(usd::TfToken(purpose.buf()), nullptr, true);
        if (material)
            break;
    }
    String path = getPrimPath(rootId, material.GetPath());
    if (key)
        *key = path;
    if (path.isEmpty())
        return false;
    // A network reading the gprim's primvars is translated for the values
    // this gprim holds; gprims holding the same values share it.
    usd::UsdPrim const gprim = binding.GetPrim();
    String const variant = primvarVariant(material.GetPrim(), gprim, timeCode);
    path += variant;
    if (!materials.findNode(path)) {
        usd::UsdPrim const outerHost = primvarHost;
        String const outerVariant = materialVariant;
        primvarHost = variant.isEmpty() ? usd::UsdPrim() : gprim;
        materialVariant = variant;
        translateMaterial(material.GetPrim());
        primvarHost = outerHost;
        materialVariant = outerVariant;
    }
    auto const* entry = materials.findNode(path);
    if (!entry)
        return false;
    node = entry->value;
    return true;
}

Node ImporterUsd::displayColorMaterial(usd::UsdPrim prim)
{
    static usd::TfToken const displayColor("displayColor");
    static usd::TfToken const displayOpacity("displayOpacity");
    std::optional<std::vector<double>> const colour = primvarMean(prim, displayColor, timeCode);
    std::optional<std::vector<double>> const opacity = primvarMean(prim, displayOpacity, timeCode);
    if (!colour && !opacity)
        return Node();
    // The grey a renderer shows a gprim without a display colour.
    math::Rgbad shown{displayGrey, displayGrey, displayGrey, 1.0};
    if (colour && colour->size() >= 3)
        shown = math::Rgbad{(*colour)[0], (*colour)[1], (*colour)[2], 1.0};
    else if (colour && colour->size() == 1)
        shown = math::Rgbad{(*colour)[0], (*colour)[0], (*colour)[0], 1.0};
    double const alpha = opacity && !opacity->empty() ? (*opacity)[0] : 1.0;
    char text[96];
    std::snprintf(text, sizeof text, "displayColor_%.6g_%.6g_%.6g_%.6g", shown.r(), shown.g(), shown.b(), alpha);
    String const key = (rootId + "_" + String(text)).toSimpleCID(String("unnamed"));
    if (auto const* entry = materials.findNode(key))
        return entry->value;
    Node material = findOrCreateNode(nullptr, String("quickMaterial"), key, primDisplayName(prim) + " display colour");
    if (!material)
        return material;
    material[String("color")] = shown;
    applyOpacity(material, 1.0f, NodeConnection{}, static_cast<float>(alpha), NodeConnection{});
    materials.find(key) = material;
    return material;
}

void bindTransformMaterial(ImporterUsd& importer, usd::UsdPrim const& prim, Node xform,
                           ImporterUsd::TraversalInfo& info)
{
    Node material;
    if (!importer.boundMaterialNode(usd::UsdShadeMaterialBindingAPI(prim), material, nullptr))
        return;
    // Inherited bindings resolve to the node an ancestor already set.
    if (!material || material == info.material)
        return;
    xform[String("material")] = material;
    info.material = material;
}

void bindMeshMaterial(ImporterUsd& importer, usd::UsdShadeMaterialBindingAPI const& binding, Node parent,
                      ImporterUsd::TraversalInfo& info)
{
    Node material;
    String key;
    if (!importer.boundMaterialNode(binding, material, &key)) {
        if (!key.isEmpty() && importer.reportMissingMaterials)
            logWarning("USD: Failed to find bound material for path %s", key.buf());
        return;
    }
    if (material == info.material)
        return;
    parent[String("material")] = material;
    info.material = material;
}

void assignSubsetMaterials(ImporterUsd& importer, usd::UsdShadeMaterialBindingAPI const& binding, Node parent,
                           Node mainMaterial, String displayName, String usdPath)
{
    std::vector<usd::UsdGeomSubset> const subsets = binding.GetMaterialBindSubsets();
    if (subsets.empty())
        return;
    usd::TfToken const familyType = binding.GetMaterialBindSubsetsFamilyType();
    if (familyType != "partition" && familyType != "nonOverlapping" && logDebugEnv())
        logCustomTs("Illegal '%s' materialBind familyType on mesh %s. Must be 'partition' or 'nonOverlapping'.",
                    familyType.GetText(), displayName.buf());

    Input materialsInput = parent[String("materials")];
    std::uint32_t written = 0;
    for (std::size_t i = 0; i < subsets.size(); ++i) {
        usd::UsdGeomSubset const& subset = subsets[i];
        if (readToken(subset.GetElementTypeAttr(), importer.timeCode) != "face" ||
            readToken(subset.GetFamilyNameAttr(), importer.timeCode) != "materialBind")
            continue;
        usd::UsdPrim const subsetPrim = subset.GetPrim();
        if (!subsetPrim.IsValid())
            continue;
        // These two sources only: no binding resolution applies to subsets.
        SubsetMaterial found = materialOfCustomBinding(importer, subsetPrim);
        if (found.path.isEmpty() && !materialOfRelationship(importer, subsetPrim, found))
            continue;

        usd::VtArray<int> indices;
        usd::UsdAttribute const indicesAttr = subset.GetIndicesAttr();
        if (indicesAttr.IsValid())
            indicesAttr.Get(&indices, importer.timeCode);

        Node material;
        if (!found.path.isEmpty()) {
            if (!importer.materials.findNode(found.path))
                importer.translateMaterial(found.prim);
            if (auto const* entry = importer.materials.findNode(found.path))
                material = entry->value;
        }
        // The definition gives every array of objects its element [0]: the
        // first subset fills it, the others follow it.
        Input element = written == 0 ? materialsInput[0ull] : materialsInput.appendElement();
        if (material && material == mainMaterial) {
            if (logDebugEnv())
                logCustomTs("Skipping main mat subset %s on %s", material.id().buf(), displayName.buf());
            material = Node();
        }
        if (material.isTypeOf(String("emitter")))
            logWarning("USD: Skipping unsupported assignment of emitter '%s' to geom subset %d of '%s'.",
                       material.id().buf(), static_cast<int>(i), usdPath.buf());
        else
            element[String("material")] = material;
        // The face numbers as written, each int taken bit for bit as an
        // unsigned one: -1 stays all ones.
        element[String("indices")].setBuffer(
            viewToCopy(indices.cdata(), DataType::UInt32, indices.size(), sizeof(std::uint32_t)));
        ++written;
    }
}

} // namespace tq::quelt_sdk
