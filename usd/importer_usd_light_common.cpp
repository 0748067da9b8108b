// The light nodes one import shares, the colour read of light attributes and
// the steps every UsdLux light reader takes.

#include "usd/importer_usd.h"
#include "usd/importer_usd_light_steps.h"
#include "usd/importer_usd_util.h"
#include "usd/usd_api.h"

#include "core/math/tq_matrix_ops.h"

#include <cmath>
#include <numbers>

namespace tq::quelt_sdk {

namespace {

// The multiplier numbers' upper end, as a multiple of their value, so the
// user can brighten every light of a kind a thousandfold from one place.
constexpr double multiplierRange = 1000.0;
// Our lights are in watts where the stage's unit is the metre; a centimetre
// stage is a factor 100 dimmer.
constexpr double lightsMultiplierPerMeter = 100.0;
constexpr double blenderLightsMultiplier = 200.0;
constexpr double directionalLightsMultiplierValue = 0.5;
constexpr float emitterEnergyFallback = 1000.0f;
// Nits per unit of a shaped light's intensity: the native sky's luminance,
// the scale a dome light's intensity takes, so that a stage's lights keep
// the balance the stage gives them and a stage made to show a radiance of 1
// as white shows so through a camera of the default exposure.
constexpr double luminancePerIntensity = 13830.0;

// Makes or finds a shared node and sets the given bool inputs false on it;
// an earlier value is overwritten when the node was found.
Node hiddenFlags(ImporterUsd& importer, char const* name, std::initializer_list<char const*> hiddenFrom)
{
    Node flags = importer.findOrCreateNode(nullptr, String("renderFlags"), String(name), String());
    if (!flags)
        return flags;
    for (char const* input : hiddenFrom)
        flags[String(input)] = false;
    return flags;
}

// Makes or finds a shared number and sets its value and range.
Output multiplierOutput(ImporterUsd& importer, char const* name, double value)
{
    Node number = importer.findOrCreateNode(nullptr, String("number"), String(name), String());
    if (!number)
        return Output();
    number[String("value")] = value;
    number[String("max")] = multiplierRange * number[String("value")].asReal();
    return number.output(String("outValue"));
}

} // namespace

Node ImporterUsd::getHiddenLightFlags()
{
    if (!hiddenLightFlags)
        hiddenLightFlags = hiddenFlags(*this, "hiddenLightFlags",
                                       {"visibleToCamera", "visibleInReflection", "visibleInRefraction", "visibleToIndirect"});
    return hiddenLightFlags;
}

Node ImporterUsd::getHiddenSphereLightFlags()
{
    // An emitting sphere still lights the scene through indirect bounces.
    if (!hiddenSphereLightFlags)
        hiddenSphereLightFlags = hiddenFlags(*this, "hiddenSphereLightFlags",
                                             {"visibleToCamera", "visibleInReflection", "visibleInRefraction"});
    return hiddenSphereLightFlags;
}

Output ImporterUsd::getLightsMultiplierOutput()
{
    if (lightsMultiplier)
        return lightsMultiplier;
    Output out = multiplierOutput(*this, "lightsMultiplier", metersPerUnit * lightsMultiplierPerMeter);
    if (out && blenderGenerated) {
        Node number = out.node();
        number[String("value")] = blenderLightsMultiplier;
        number[String("max")] = multiplierRange * number[String("value")].asReal();
    }
    lightsMultiplier = out;
    return lightsMultiplier;
}

Output ImporterUsd::getDirectionalLightsMultiplierOutput()
{
    if (!directionalLightsMultiplier)
        directionalLightsMultiplier =
            multiplierOutput(*this, "directionalLightsMultiplier", directionalLightsMultiplierValue);
    return directionalLightsMultiplier;
}

template <>
math::RgbaT<double> readAttr(usd::UsdAttribute attribute, usd::UsdTimeCode time, math::RgbaT<double> fallback)
{
    if (!attribute.IsValid())
        return fallback;
    usd::GfVec4f rgba;
    if (attribute.Get(&rgba, time))
        return {{static_cast<double>(rgba[0]), static_cast<double>(rgba[1]), static_cast<double>(rgba[2]),
                 static_cast<double>(rgba[3])}};
    usd::GfVec3f rgb;
    if (attribute.Get(&rgb, time))
        return {{static_cast<double>(rgb[0]), static_cast<double>(rgb[1]), static_cast<double>(rgb[2]), 1.0}};
    return fallback;
}

double lightIntensityFactor(ImporterUsd const& importer)
{
    return importer.blenderGenerated ? std::numbers::pi : 1.0;
}

float reduceIntensity(float intensity, float limit, double step)
{
    while (std::isfinite(intensity) && intensity >= limit)
        intensity = static_cast<float>(static_cast<double>(intensity) * step);
    return intensity;
}

void setLightApiInputs(ImporterUsd& importer, Node light, LightApi const& record, double factor)
{
    if (!light)
        return;
    light[String("color")] = record.color;
    light[String("intensity")] = factor * static_cast<double>(record.exposedIntensity());
    light[String("multiplier")].connect(importer.getLightsMultiplierOutput());
}

void applyColorTemperature(ImporterUsd& importer, LightApi const& record, Input color, String name,
                           String displayName)
{
    if (!record.enableColorTemperature || !color)
        return;
    Node temperature = importer.findOrCreateNode(nullptr, String("temperature"), name + "_t", displayName);
    if (!temperature)
        return;
    temperature[String("value")] = static_cast<double>(record.colorTemperature);
    color.connect(temperature.output(String("outColor")));
}

Node makeLightEmitter(ImporterUsd& importer, usd::UsdLuxBoundableLightBase const& light, String name,
                      String displayName, double factor)
{
    Node emitter = importer.findOrCreateNode(nullptr, String("emitter"), name + "_mat", displayName);
    if (!emitter)
        return emitter;
    emitter[String("color")] =
        readAttr(light.GetColorAttr(), importer.timeCode, math::RgbaT<double>(math::RgbaT<double>::white));
    float const energy = readAttrOr(light.GetIntensityAttr(), importer.timeCode, emitterEnergyFallback);
    float const exposure = readAttrOr(light.GetExposureAttr(), importer.timeCode, 0.0f);
    double const exposed = factor * static_cast<double>(energy) * std::exp2(static_cast<double>(exposure));
    // Blender writes its lights' power in watts, whatever their size.
    if (importer.blenderGenerated) {
        emitter[String("energy")] = exposed;
        emitter[String("unit")] = "watts";
        return emitter;
    }
    // The intensity is the light's radiance, whatever its size; normalized,
    // it is spread over the light's area in the stage's units, which the
    // root's scale turned into square metres, so its power stays the same.
    bool const normalize = readAttrOr(light.GetNormalizeAttr(), importer.timeCode, false);
    double const perStageArea = normalize ? importer.metersPerUnit * importer.metersPerUnit : 1.0;
    emitter[String("energy")] = exposed * luminancePerIntensity * perStageArea;
    emitter[String("unit")] = normalize ? "candela" : "luminance";
    return emitter;
}

bool emitterInForce(ImporterUsd::TraversalInfo const& info)
{
    return info.material && info.material.isTypeOf(String("emitter"));
}

void turnLightTransform(Node parent)
{
    Input xform = parent ? parent.findInput(String("steps[0].xform")) : Input();
    if (!xform)
        return;
    math::Mat4d flip = math::Mat4d::identity;
    flip[5] = -1.0;
    flip[10] = -1.0;
    xform = xform.asMat4() * flip;
}

void setLightRenderFlags(Node parent, Node textFlags, Node sharedFlags)
{
    // Looked up rather than made: a transform type without render flags
    // gets no stray untyped input (and no error for it) from every light.
    Input flags = parent ? parent.findInput(String("renderFlags")) : Input();
    if (flags)
        flags = textFlags ? textFlags : sharedFlags;
}

} // namespace tq::quelt_sdk
