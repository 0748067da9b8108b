#pragma once

// The analytic sky and sun of the published Hosek–Wilkie model: a state per
// spectral bin fitted for one solar elevation, turbidity, ground albedo and
// sun size, then the sky radiance of any view direction and the sun disc's
// radiance with limb darkening. The model's fitted coefficients are compiled
// in from a committed table of its published data set.

#include <cstdint>

namespace tq::quelt::arhosek {

// The model's eleven bands: 320 to 720 nm in 40 nm steps.
inline constexpr int bandCount = 11;
// Angular radius of the sun disc at a sun-size factor of 1.
inline constexpr double solarRadius = 0.004649084149979654;

struct SkyModelState {
    // Distribution parameters A..I of each band, blended for the state.
    double configs[bandCount][9];
    // Radiance scale of each band.
    double radiances[bandCount];
    double turbidity;
    double solarRadius;
    double albedo;
    double elevation;
};

// Fills `state` for a solar elevation (radians), turbidity (1..10), ground
// albedo (0..1) and sun-size factor; values outside the fitted ranges are
// clamped to them. Always true: the coefficients are compiled in, so there
// is no data that could fail to load.
bool skymodelstate_alloc_init(SkyModelState& state, double solarElevation, double turbidity, double albedo,
                              double sunSizeFactor);

// Sky spectral radiance (W·m⁻²·sr⁻¹·nm⁻¹) for view zenith angle theta and
// angle gamma to the sun, linear between the two nearest bands; 0 outside
// 320..720 nm.
double skymodel_radiance(SkyModelState const& state, double theta, double gamma, double wavelength);

// skymodel_radiance for eight lanes of one view direction, each lane with
// its own wavelength and the state its index picks; the view's angle terms
// are computed once.
void skymodel_radiance_lanes(SkyModelState const* states, double out[8], float const wavelengths[8],
                             std::uint32_t const indices[8], double theta, double gamma);

// The sun disc alone (limb darkened) for eight lanes, each lane with its own
// wavelength (read at 720 nm above it) and the state its index picks.
void skymodel_solar_radiance_full(SkyModelState const* states, float out[8], float const wavelengths[8],
                                  std::uint32_t const indices[8], double theta, double gamma);

// The disc radiance at one wavelength of a state: the building block of the
// eight-lane call.
double skymodel_solar_radiance(SkyModelState const& state, double theta, double gamma, double wavelength);

} // namespace tq::quelt::arhosek
