#pragma once

// The analytic sky model's fitted coefficients, compiled in from the table
// that tools/sky_model_table_gen writes from the model's published spectral
// data set (engine/environment/sky_model_coefficients.cpp).

#include "engine/environment/sky_model.h"

namespace tq::quelt::arhosek {

inline constexpr int turbidityCount = 10;
inline constexpr int controlPoints = 6;
inline constexpr int parameterCount = 9;
inline constexpr int solarPieces = 45;
inline constexpr int solarOrder = 4;

// Per band: ground albedo (0, 1) x turbidity (1..10) x the Bezier control
// points in elevation x the distribution parameters A..I.
inline constexpr int skyDistributionCount = 2 * turbidityCount * controlPoints * parameterCount;
// Per band: ground albedo x turbidity x control points of the radiance scale.
inline constexpr int skyRadianceCount = 2 * turbidityCount * controlPoints;
// Per band: turbidity x pieces over solar elevation x cubic coefficients of
// the direct solar radiance, highest power first.
inline constexpr int solarRadianceCount = turbidityCount * solarPieces * solarOrder;
// Per band: the limb-darkening polynomial over the normalised disc radius.
inline constexpr int limbDarkeningCount = 6;

extern double const skyDistributionCoefficients[bandCount][skyDistributionCount];
extern double const skyRadianceCoefficients[bandCount][skyRadianceCount];
extern double const solarRadianceCoefficients[bandCount][solarRadianceCount];
extern double const limbDarkeningCoefficients[bandCount][limbDarkeningCount];

} // namespace tq::quelt::arhosek
