/*
 * Resolves a prim's purpose from the nearest authored, non-empty opinion on the prim or its
 * ancestors. If /A authors "render" and /A/B nothing, B gets {"render", true}.
 */
#include "usd/sdk/usd_geom/usd_geom_imageable.h"

namespace tq::usd {

UsdGeomImageable::PurposeInfo UsdGeomImageable::ComputePurposeInfo() const
{
    if (!*this)
        return {};
    for (UsdPrim p = GetPrim(); p.IsValid() && !p.IsPseudoRoot(); p = p.GetParent()) {
        UsdGeomImageable const imageable(p);
        // A prim that is not imageable is passed over without ending the walk.
        if (!imageable)
            continue;
        UsdAttribute const attr = imageable.GetPurposeAttr();
        TfToken purpose;
        if (attr.HasAuthoredValue() && attr.Get(&purpose, UsdTimeCode::Default()) && !purpose.IsEmpty())
            return {purpose, true};
    }
    TfToken fallback;
    GetPurposeAttr().Get(&fallback, UsdTimeCode::Default());
    // The false flag tells a fallback from an authored purpose.
    return {fallback, false};
}

} // namespace tq::usd
