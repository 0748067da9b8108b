#pragma once

// A subset of a geometry's elements (its faces, for a mesh), grouped into
// families by name: the material-bind subsets of a mesh form the family
// "materialBind".

#include "usd/sdk/usd_geom/usd_geom_imageable.h"

#include <vector>

namespace tq::usd {

class UsdGeomSubset : public UsdTyped {
    TQ_USD_SCHEMA_CLASS(UsdGeomSubset, UsdTyped, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetElementTypeAttr, "elementType")
    TQ_USD_SCHEMA_ATTR(GetIndicesAttr, "indices")
    TQ_USD_SCHEMA_ATTR(GetFamilyNameAttr, "familyName")

    // The subsets among the geometry's children (default predicate, child
    // order) of that element type and family name; an empty token matches
    // any.
    static std::vector<UsdGeomSubset> GetGeomSubsets(UsdGeomImageable const& geom, TfToken const& elementType = {},
                                                     TfToken const& familyName = {});
    // The geometry's token attribute "subsetFamily:<familyName>:familyType";
    // "unrestricted" when it has no value.
    static TfToken GetFamilyType(UsdGeomImageable const& geom, TfToken const& familyName);
};

} // namespace tq::usd
