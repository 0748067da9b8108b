#pragma once

// The steps the UsdLux light readers share, written once: the light inputs
// a LightApi gives, the colour temperature node, the emitter material of a
// light with a shape, the half turn of the light's transform and the render
// flags on it. Internal to the light readers; no export mark.

#include "usd/importer_usd.h"
#include "usd/light_records.h"

namespace tq::usd {
class UsdLuxBoundableLightBase;
}

namespace tq::quelt_sdk {

// π for a stage written by Blender, whose light units are a factor π below
// ours, else 1.
double lightIntensityFactor(ImporterUsd const& importer);

// The intensity brought below limit by repeated multiplications by step,
// each product rounded to single precision before the next test: stages
// carry intensities in magnitudes our lights would blow out. With tenths,
// 1000 becomes exactly 100 and is divided again. An infinite intensity would
// never drop below the limit and is returned as it is, as is a NaN.
float reduceIntensity(float intensity, float limit, double step);

// "color" from the record, "intensity" the record's intensity times factor
// (widened first), "multiplier" connected to the shared lights multiplier.
void setLightApiInputs(ImporterUsd& importer, Node light, LightApi const& record, double factor);

// With the record's colour temperature on, the "temperature" node name +
// "_t" at the record's kelvin drives color (connected after the plain colour
// was set); nothing otherwise.
void applyColorTemperature(ImporterUsd& importer, LightApi const& record, Input color, String name,
                           String displayName);

// The emitter material name + "_mat" of a light with a shape: the light's
// own colour (white when unreadable) and its intensity attribute (1000 when
// unreadable) times 2^exposure times factor: on a stage written by Blender
// the energy in watts, else the radiance in nits at 13,830 nits per unit of
// intensity ("luminance"), or with normalize on that spread over the light's
// area in square stage units ("candela").
Node makeLightEmitter(ImporterUsd& importer, usd::UsdLuxBoundableLightBase const& light, String name,
                      String displayName, double factor);

// Whether the material in force is already an emitter, so the light shares
// it instead of getting its own.
bool emitterInForce(ImporterUsd::TraversalInfo const& info);

// Turns the light half a turn about its own x axis before the prim's own
// transform: UsdLux lights shine along their -z, ours along +z. The parent's
// first step is M · diag(1, -1, -1, 1); a parent without that step is left
// alone.
void turnLightTransform(Node parent);

// The parent's "renderFlags": the scene text's node when it supplied one,
// else the shared node (asked for by the caller in either case, so it exists
// after the first light).
void setLightRenderFlags(Node parent, Node textFlags, Node sharedFlags);

} // namespace tq::quelt_sdk
