/*
 * Finds a geometry's subsets by filtering its direct children, and reads a family's type from an
 * attribute on the geometry itself. An invalid geometry gives an empty list or "unrestricted".
 */
#include "usd/sdk/usd_geom/usd_geom_subset.h"

namespace tq::usd {

namespace {

bool matches(UsdAttribute const& attr, TfToken const& wanted)
{
    if (wanted.IsEmpty())
        return true;
    TfToken value;
    // A failed read counts as a mismatch, so such a subset is found only when that filter is
    // empty.
    return attr.Get(&value, UsdTimeCode::Default()) && value == wanted;
}

} // namespace

std::vector<UsdGeomSubset> UsdGeomSubset::GetGeomSubsets(UsdGeomImageable const& geom, TfToken const& elementType,
                                                         TfToken const& familyName)
{
    std::vector<UsdGeomSubset> result;
    UsdPrim const prim = geom.GetPrim();
    if (!prim.IsValid())
        return result;
    for (UsdPrim const& child : prim.GetChildren()) {
        UsdGeomSubset const subset(child);
        if (subset && matches(subset.GetElementTypeAttr(), elementType)
            && matches(subset.GetFamilyNameAttr(), familyName))
            result.push_back(subset);
    }
    return result;
}

TfToken UsdGeomSubset::GetFamilyType(UsdGeomImageable const& geom, TfToken const& familyName)
{
    static TfToken const unrestricted("unrestricted");
    UsdPrim const prim = geom.GetPrim();
    if (!prim.IsValid())
        return unrestricted;
    // Family "materialBind" is read from "subsetFamily:materialBind:familyType". A missing
    // attribute, a failed read and an empty token all end as "unrestricted".
    UsdAttribute const attr = prim.GetAttribute(TfToken("subsetFamily:" + familyName.GetString() + ":familyType"));
    TfToken type;
    if (attr.IsValid() && attr.Get(&type, UsdTimeCode::Default()) && !type.IsEmpty())
        return type;
    return unrestricted;
}

} // namespace tq::usd
