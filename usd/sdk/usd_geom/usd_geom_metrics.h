#pragma once

// The stage-wide metrics of geometry: which axis points up, and how many
// meters one scene unit is.

#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_common.h"

namespace tq::usd {

// The root layer's "upAxis"; "Y" when it is not authored (or on a null stage).
TfToken UsdGeomGetStageUpAxis(UsdStagePtr const& stage);
// The root layer's "metersPerUnit"; 0.01 (centimetres) when it is not
// authored (or on a null stage). A number of another type is converted.
double UsdGeomGetStageMetersPerUnit(UsdStagePtr const& stage);

inline constexpr double kUsdGeomFallbackMetersPerUnit = 0.01;

} // namespace tq::usd
