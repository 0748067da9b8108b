/*
 * Reads stage-wide metrics from authored metadata and falls back to a fixed value when there is
 * none or it cannot be read.
 */
#include "usd/sdk/usd_geom/usd_geom_metrics.h"

#include "usd/sdk/usd/usd_stage.h"

namespace tq::usd {

TfToken UsdGeomGetStageUpAxis(UsdStagePtr const& stage)
{
    static TfToken const key("upAxis");
    static TfToken const fallback("Y");
    TfToken axis;
    if (stage && stage->HasAuthoredMetadata(key) && stage->GetMetadata(key, &axis))
        return axis;
    return fallback;
}

double UsdGeomGetStageMetersPerUnit(UsdStagePtr const& stage)
{
    static TfToken const key("metersPerUnit");
    VtValue value;
    if (!stage || !stage->HasAuthoredMetadata(key) || !stage->GetMetadata(key, &value))
        return kUsdGeomFallbackMetersPerUnit;
    // A double is returned directly; another type goes through a cast, so an integer 1 gives 1.0.
    // A value that has no cast to double ends in the fallback.
    if (value.IsHolding<double>())
        return value.UncheckedGet<double>();
    if (value.CanCast<double>()) {
        VtValue const cast = VtValue::Cast<double>(value);
        if (cast.IsHolding<double>())
            return cast.UncheckedGet<double>();
    }
    return kUsdGeomFallbackMetersPerUnit;
}

} // namespace tq::usd
