#pragma once

// Linear interpolation of sampled values: floating-point scalars, vectors,
// matrices and time codes componentwise, quaternions along the arc, arrays
// element by element when both samples have the same length.

#include "usd/sdk/vt/vt_value.h"

namespace tq::usd {

// The value a + alpha (b - a) when both hold the same interpolable type;
// false (out untouched) otherwise, and the caller holds a.
bool UsdLinearInterpolate(VtValue const& a, VtValue const& b, double alpha, VtValue* out);

} // namespace tq::usd
