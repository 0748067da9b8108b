#pragma once

// The node data of a "temperature" node: the black-body spectrum of a colour
// temperature in kelvin, sampled every nanometre from 380 to 780 nm, through
// "outSpectrum", and an approximate display colour of that temperature
// through the standard texture outputs. The two are independent: the colour
// comes from a curve fit in the temperature, not from the spectrum.

#include "nodes/spectral/spectral_outputs.h"

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture.h"

namespace tq::nodes {

// Half of Planck's spectral radiance per unit wavelength (W sr^-1 m^-3) at
// each whole wavelength from 380 to 780 nm: 401 points. The temperature is
// held within [1, 20000] K first, a NaN taken as 1 K.
Pairs blackBodySpectrum(double kelvin);

// The display colour of a temperature, each channel a whole number of
// 255ths, alpha 1. Not clamped: a temperature above 20000 K still moves it.
math::Rgbad temperatureColor(double kelvin);

} // namespace tq::nodes

// The texture part comes first: the texture base binds, prepares and answers
// it.
struct TemperatureNode {
    tq::quelt_sdk::Texture texture;
    tq::quelt_sdk::InputInfo<double> value{tq::String("value")};
    tq::quelt_sdk::OutputInfo outSpectrum{tq::String("outSpectrum")};
    // Rebuilt by every Prep; "outSpectrum" is a view of it.
    tq::nodes::Pairs spectrum;
};

extern "C" {
TQ_API bool temperatureInit(tq::quelt_sdk::interfaces::INode* node, void** data);
TQ_API bool temperaturePrep(tq::quelt_sdk::interfaces::INode* node, void* data);
TQ_API bool temperatureEval(tq::quelt_sdk::EvalCtx* ctx, void* out);
TQ_API bool temperatureFree(tq::quelt_sdk::interfaces::INode* node, void** data);
}
