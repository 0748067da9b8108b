#pragma once

// The colour a gprim shows when no material says otherwise, and the values a
// material's primvar readers take from the gprim they shade. Exporters and
// test assets colour whole models this way, so a stage read without it comes
// out uniformly grey. Internal to the USD import.

#include "core/text/tq_string.h"
#include "usd/usd_api.h"

#include <optional>
#include <vector>

namespace tq::quelt_sdk {

// The components of the named primvar as one value: the value itself when
// it is a single one, else the mean of its elements (the material is one
// colour per gprim, so per-face or per-vertex colours blend into it). A
// primvar the gprim does not author is taken from the nearest ancestor that
// authors it with constant interpolation, as primvars inherit down the
// namespace. Empty when none is found, or its value is not of float, half or
// double numbers.
std::optional<std::vector<double>> primvarMean(usd::UsdPrim const& gprim, usd::TfToken const& name,
                                               usd::UsdTimeCode time);

// The name of the primvar a reader shader reads ("displayColor" for both
// "displayColor" and "primvars:displayColor"); empty for other shaders and
// for the coordinate reader, which the texture reads itself.
usd::TfToken primvarReaderName(usd::UsdPrim const& shader, usd::UsdTimeCode time);

// A suffix naming the values the material's primvar readers find on gprim
// ("" when they find none): gprims whose readers see the same values share
// one translation of the material, the others get their own.
String primvarVariant(usd::UsdPrim const& material, usd::UsdPrim const& gprim, usd::UsdTimeCode time);

} // namespace tq::quelt_sdk
