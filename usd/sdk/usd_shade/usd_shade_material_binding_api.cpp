/*
 * Finds the material bound to a prim by walking from it towards the root and weighing the bindings
 * met on the way. At each prim, bindingsAt sorts the authored property names with classify, and
 * offerAt turns them into materials and offers these to a BindingSearch, which keeps the current
 * winner. Two searches run side by side, one for the requested purpose and one for all purposes.
 * The result depends on the order of offers: nearest prim first, and the direct binding before the
 * collections.
 */
#include "usd/sdk/usd_shade/usd_shade_material_binding_api.h"

#include "usd/sdk/usd/usd_collection_api.h"

#include <string>

namespace tq::usd {

namespace {

constexpr std::string_view kBinding = "material:binding";

TfToken const& strongerThanDescendants()
{
    static TfToken const t("strongerThanDescendants");
    return t;
}

bool isStrong(UsdRelationship const& rel)
{
    return UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(rel) == strongerThanDescendants();
}

UsdShadeMaterial materialAt(UsdStageRefPtr const& stage, SdfPath const& path)
{
    if (!stage || path.IsEmpty())
        return {};
    // GetPrimPath reduces a path to a property to the prim that owns it, so the lookup is made
    // with a prim path.
    return UsdShadeMaterial(stage->GetPrimAtPath(path.GetPrimPath()));
}

// A direct binding's material: its first target, when that is a material.
UsdShadeMaterial directMaterial(UsdRelationship const& rel)
{
    SdfPathVector targets;
    if (!rel.IsValid() || !rel.GetTargets(&targets) || targets.empty())
        return {};
    return materialAt(rel.GetStage(), targets.front());
}

// The state of one search. The material and its relationship are set together, so rel names the
// binding that gave the material.
struct BindingSearch {
    UsdShadeMaterial material;
    UsdRelationship rel;

    // A binding found further up replaces the one below only when strong.
    void offer(UsdShadeMaterial const& m, UsdRelationship const& r)
    {
        // A binding without a usable material is dropped here whatever its strength, so it cannot
        // hide a good one.
        if (!m)
            return;
        // Offers must come from the prim upwards. With A on the prim, a strong B on its parent and
        // a weak C above that, A is taken, B replaces it and C is refused; a strong C would win.
        // The prim of an offer is not compared, so a strong collection binding also replaces a
        // direct one from the same prim.
        if (!material || isStrong(r)) {
            material = m;
            rel = r;
        }
    }
};

// The collection binding's collection and material: exactly two targets,
// the collection first.
bool collectionBinding(UsdRelationship const& rel, UsdCollectionAPI* collection, UsdShadeMaterial* material)
{
    SdfPathVector targets;
    if (!rel.GetTargets(&targets) || targets.size() != 2)
        return false;
    UsdStageRefPtr const stage = rel.GetStage();
    *collection = UsdCollectionAPI::GetCollection(stage, targets[0]);
    *material = materialAt(stage, targets[1]);
    return static_cast<bool>(*collection) && static_cast<bool>(*material);
}

// The binding relationships of one prim for one purpose (empty: all
// purposes), sorted out of its authored property names: no schema declares
// bindings, so only authored names can be one.
struct PrimBindings {
    // Empty when the prim has no direct binding for the purpose.
    TfToken direct;
    std::vector<TfToken> collections; // dictionary order
};

// "material:binding[:<purpose>]" and
// "material:binding:collection:[<purpose>:]<name>", by the purpose they bind
// for (an empty token for all purposes); other names give false.
bool classify(std::string_view name, std::string_view* purpose, bool* collection)
{
    if (!name.starts_with(kBinding))
        return false;
    std::string_view rest = name.substr(kBinding.size());
    *collection = false;
    *purpose = {};
    if (rest.empty())
        return true;
    // Keeps out names that merely begin with the same letters, such as "material:bindingX".
    if (rest.front() != ':')
        return false;
    rest.remove_prefix(1);
    constexpr std::string_view kCollection = "collection:";
    if (rest.starts_with(kCollection)) {
        rest.remove_prefix(kCollection.size());
        // One colon separates purpose and name: "preview:hair" binds for "preview", while "hair"
        // alone binds for all purposes. A second colon makes the name invalid.
        std::size_t const colon = rest.find(':');
        *collection = true;
        if (colon == std::string_view::npos)
            return !rest.empty();
        if (rest.find(':', colon + 1) != std::string_view::npos)
            return false;
        *purpose = rest.substr(0, colon);
        // A leading colon would leave the purpose empty and pass for an all-purpose binding, so it
        // is refused.
        return colon != 0;
    }
    *purpose = rest;
    return rest.find(':') == std::string_view::npos;
}

void bindingsAt(UsdPrim const& prim, TfToken const& purpose, PrimBindings* forPurpose, PrimBindings* forAll)
{
    *forPurpose = {};
    *forAll = {};
    // Both results were reset above, which lets ComputeBoundMaterial reuse the same two objects at
    // every prim without carrying names over.
    for (TfToken const& name : prim.GetAuthoredPropertyNames()) {
        std::string_view boundFor;
        bool collection = false;
        if (!classify(name.GetString(), &boundFor, &collection))
            continue;
        // Bindings for some other purpose get a null target and are skipped. When the requested
        // purpose is empty, forPurpose stays empty and the all-purpose names go to forAll.
        PrimBindings* target = boundFor.empty() ? forAll
            : (!purpose.IsEmpty() && boundFor == purpose.GetString()) ? forPurpose
                                                                        : nullptr;
        if (!target)
            continue;
        if (collection)
            target->collections.push_back(name);
        else
            target->direct = name;
    }
}

// One purpose's search at one prim: the direct binding, then the first
// collection binding that holds the prim.
void offerAt(BindingSearch& search, UsdPrim const& p, PrimBindings const& bindings, SdfPath const& primPath)
{
    if (!bindings.direct.IsEmpty()) {
        UsdRelationship const direct = p.GetRelationship(bindings.direct);
        search.offer(directMaterial(direct), direct);
    }
    for (TfToken const& name : bindings.collections) {
        UsdRelationship const rel = p.GetRelationship(name);
        UsdCollectionAPI collection;
        UsdShadeMaterial material;
        if (!collectionBinding(rel, &collection, &material))
            continue;
        // Membership is tested for the prim being resolved, not for p, the ancestor that carries
        // the binding.
        if (collection.ComputeMembershipQuery().IsPathIncluded(primPath)) {
            search.offer(material, rel);
            // The first collection that holds the prim ends the loop even if the search refused
            // its offer. Bindings with unusable targets were skipped before this and do not count
            // as the first.
            break;
        }
    }
}

} // namespace

UsdRelationship UsdShadeMaterialBindingAPI::GetDirectBindingRel(TfToken const& materialPurpose) const
{
    if (materialPurpose.IsEmpty()) {
        static TfToken const name(kBinding);
        return GetRel(name);
    }
    return GetRel(TfToken(std::string(kBinding) + ":" + materialPurpose.GetString()));
}

std::vector<UsdRelationship> UsdShadeMaterialBindingAPI::GetCollectionBindingRels(TfToken const& materialPurpose) const
{
    std::vector<UsdRelationship> result;
    UsdPrim const prim = GetPrim();
    if (!prim.IsValid())
        return result;
    PrimBindings forPurpose, forAll;
    bindingsAt(prim, materialPurpose, &forPurpose, &forAll);
    // For a named purpose the all-purpose bindings are left out; the fallback between the two
    // belongs to ComputeBoundMaterial.
    for (TfToken const& name : materialPurpose.IsEmpty() ? forAll.collections : forPurpose.collections)
        result.push_back(prim.GetRelationship(name));
    return result;
}

TfToken UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(UsdRelationship const& bindingRel)
{
    static TfToken const key("bindMaterialAs");
    static TfToken const weaker("weakerThanDescendants");
    TfToken strength;
    // Any other authored strength counts as weaker, as does an invalid relationship.
    if (bindingRel.IsValid() && bindingRel.GetMetadata(key, &strength) && strength == strongerThanDescendants())
        return strength;
    return weaker;
}

UsdShadeMaterial UsdShadeMaterialBindingAPI::ComputeBoundMaterial(TfToken const& materialPurpose,
                                                                  UsdRelationship* bindingRel,
                                                                  bool supportLegacyBinding) const
{
    UsdPrim const prim = GetPrim();
    if (!prim.IsValid())
        return {};
    // The purpose's search and the all-purpose one walk the same prims, so
    // one walk does both; the all-purpose result counts only when the
    // purpose's finds nothing.
    BindingSearch forPurpose, forAll;
    PrimBindings purposeBindings, allBindings;
    SdfPath const primPath = prim.GetPath();
    // The walk does not stop at the first match, because a strong binding on any ancestor can
    // still replace it.
    for (UsdPrim p = prim; p.IsValid() && !p.IsPseudoRoot(); p = p.GetParent()) {
        if (!supportLegacyBinding && !p.HasAPI<UsdShadeMaterialBindingAPI>())
            continue;
        bindingsAt(p, materialPurpose, &purposeBindings, &allBindings);
        offerAt(forPurpose, p, purposeBindings, primPath);
        offerAt(forAll, p, allBindings, primPath);
    }
    // Strength does not cross purposes: a weak "preview" binding on a distant ancestor beats a
    // strong all-purpose one on the prim itself when "preview" is asked for.
    BindingSearch const& winner = forPurpose.material ? forPurpose : forAll;
    // Without a bound material, bindingRel keeps whatever the caller had in it.
    if (winner.material && bindingRel)
        *bindingRel = winner.rel;
    return winner.material;
}

std::vector<UsdGeomSubset> UsdShadeMaterialBindingAPI::GetMaterialBindSubsets() const
{
    static TfToken const family("materialBind");
    return UsdGeomSubset::GetGeomSubsets(UsdGeomImageable(GetPrim()), TfToken(), family);
}

TfToken UsdShadeMaterialBindingAPI::GetMaterialBindSubsetsFamilyType() const
{
    static TfToken const key("subsetFamily:materialBind:familyType");
    static TfToken const nonOverlapping("nonOverlapping");
    TfToken type;
    UsdAttribute const attr = GetPrim().IsValid() ? GetAttr(key) : UsdAttribute();
    // An authored but empty token is treated like a missing one and gives the default.
    if (attr.IsValid() && attr.Get(&type, UsdTimeCode::Default()) && !type.IsEmpty())
        return type;
    return nonOverlapping;
}

} // namespace tq::usd
