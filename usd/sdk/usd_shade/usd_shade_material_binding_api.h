#pragma once

// Material bindings and their resolution. A prim binds a material directly
// ("material:binding", or "material:binding:<purpose>") or to the members of
// a collection ("material:binding:collection:<name>", or
// "material:binding:collection:<purpose>:<name>", targeting the collection
// and then the material). A binding marked "bindMaterialAs" =
// "strongerThanDescendants" overrides the bindings below it.

#include "usd/sdk/usd_geom/usd_geom_subset.h"
#include "usd/sdk/usd_shade/usd_shade_shader.h"

#include <vector>

namespace tq::usd {

class UsdShadeMaterialBindingAPI : public UsdAPISchemaBase {
    TQ_USD_SCHEMA_CLASS(UsdShadeMaterialBindingAPI, UsdAPISchemaBase, SingleApplyAPI)

    // "material:binding" for the empty (all-purpose) purpose, else
    // "material:binding:<purpose>".
    UsdRelationship GetDirectBindingRel(TfToken const& materialPurpose = {}) const;
    // The prim's collection-binding relationships for exactly that purpose,
    // in the dictionary order of their names.
    std::vector<UsdRelationship> GetCollectionBindingRels(TfToken const& materialPurpose = {}) const;
    // "strongerThanDescendants" or "weakerThanDescendants" (the default).
    static TfToken GetMaterialBindingStrength(UsdRelationship const& bindingRel);

    // The material that binds to the prim for a purpose: the bindings of
    // that purpose are resolved first, and only when none applies the
    // all-purpose ones. Walking from the prim up, the nearest binding holds
    // unless an ancestor's is stronger than descendants; at each prim the
    // direct binding comes before the collection bindings, of which the
    // first that holds the prim counts. A binding whose target is no
    // material counts as none. With supportLegacyBinding, bindings count on
    // prims that do not apply this API. `bindingRel` (when given) receives
    // the winning relationship.
    UsdShadeMaterial ComputeBoundMaterial(TfToken const& materialPurpose = {}, UsdRelationship* bindingRel = nullptr,
                                          bool supportLegacyBinding = true) const;

    // The prim's GeomSubset children of the family "materialBind", in child
    // order, and that family's type ("nonOverlapping" when not authored).
    std::vector<UsdGeomSubset> GetMaterialBindSubsets() const;
    TfToken GetMaterialBindSubsetsFamilyType() const;
};

} // namespace tq::usd
