// What every light shares: the light bits, the common node attributes with
// the energy units, the emitter's hit and the base emission operations.

#include "engine/base/emitter.h"

#include "engine/base/instance.h"
#include "engine/base/material_evaluation.h"
#include "engine/base/render_data.h"
#include "engine/bsdf/simd4.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tq::quelt {

namespace {

// The single-precision value of 1/2π, widened: the unit scales of the
// per-hemisphere units are computed with it.
constexpr double invTwoPiOfFloat = double(invTwoPiF);

// A null node counts as having no inputs, so callers can pass an empty node without testing it
// first.
bool hasInput(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null);
}

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return lightInput(node, name);
}

// The node behind the output connected to `input`, or an empty node.
quelt_sdk::Node connectedNode(quelt_sdk::Input const& input)
{
    // Each step is tested before the next handle is asked for: the input, its connection, then the
    // output. An unconnected input therefore ends as an empty node, which callers test with
    // isNull.
    if (input.isNull() || !input.connected())
        return quelt_sdk::Node();
    quelt_sdk::Output const output = input.output();
    return output.isNull() ? quelt_sdk::Node() : output.node();
}

// Factor that turns a length in the named unit into metres: 25 with "millimeter" becomes 0.025.
// The comparison is exact, and a name not listed here gives 1, so the length is taken as metres.
double lengthScale(String const& unit)
{
    if (unit == "nanometer")
        return 1e-9;
    if (unit == "micrometer")
        return 1e-6;
    if (unit == "millimeter")
        return 0.001;
    if (unit == "centimeter")
        return 0.01;
    return 1.0;
}

// Reads a percentage as a weight between 0 and 1: 50 gives 0.5 and 250 is held to 1. A node
// without the input gets full weight, so that a missing attribute does not darken the light.
float weight01(quelt_sdk::Node const& node, char const* name)
{
    if (!hasInput(node, name))
        return 1.f;
    return static_cast<float>(std::clamp(node.findInput(String(name)).asReal(true, nullptr) * 0.01, 0.0, 1.0));
}

} // namespace

Emitter::Emitter(quelt_sdk::Node node_) : Material(std::move(node_))
{
    readsCompensationTables = false;
    initialize();
}

// Runs from the constructor and again when a derived light's own initialize calls it, so whatever
// is added here must stand being repeated on the same object.
bool Emitter::initialize()
{
    flags |= isEmitter | noMediumBoundary;
    initializeCommon(node);
    initializeCommonNodeAttributes(node);
    priority = std::numeric_limits<std::int32_t>::min();
    return true;
}

EnumEmitterUnit Emitter::unitsFromString(String const& name)
{
    // The position in this list is cast to the enum value, so the order must match
    // EnumEmitterUnit: "candela" at index 2 becomes value 2. Case is ignored, and a name that is
    // not found ends as luminance.
    static char const* const names[] = {"lumen", "lux", "candela", "luminance", "watts",
                                        "exitance", "intensity", "radiance", "source"};
    for (unsigned i = 0; i < 9; ++i) {
        if (String::compareNoCase(name.buf(), names[i]) == 0)
            return static_cast<EnumEmitterUnit>(i);
    }
    return luminance;
}

// Factor from the light's energy value to radiance units. Photometric units divide by the white's
// luminous value, radiometric ones by its radiant value, and the per-hemisphere units carry an
// extra 1/2π. With a white of 100, candela gives 0.01 and lux about 0.00159. The first test relies
// on the photometric units coming first in the enum, up to luminance.
float Emitter::unitScaleFor(EnumEmitterUnit u, double white, double radiant)
{
    // A white without light (its spectrum could not be built) would make
    // every photometric scale infinite.
    if (u <= luminance && !(white > 0.0))
        return 1.f;
    switch (u) {
    case lumen:
    case lux: return static_cast<float>(invTwoPiOfFloat / white);
    case candela:
    case luminance: return static_cast<float>(1.0 / white);
    // A radiant value near zero falls back to 1 here and in the radiometric cases below, which
    // keeps the division from producing a huge or infinite scale.
    case watts: return radiant >= 1e-9 ? static_cast<float>(invTwoPiOfFloat / radiant) : 1.f;
    case exitance: return radiant > 1e-9 ? static_cast<float>(invTwoPiOfFloat / radiant) : 1.f;
    case intensity:
    case radiance: return radiant > 1e-9 ? static_cast<float>(1.0 / radiant) : 1.f;
    case source: break;
    }
    return 1.f;
}

// Sets every shared light attribute from one node. The order matters: the flags are gathered
// first, then the white values are settled, then the unit is chosen, and the unit scale is
// computed last from all of these.
void Emitter::initializeCommonNodeAttributes(quelt_sdk::Node const& from)
{
    bool const isLight = !from.isNull() && from.isTypeOf(String("light"));
    bool const isEmitterMaterial = !from.isNull() && from.isTypeOf(String("emitter"));

    std::uint16_t bits = 0;
    if (isEmitterMaterial) {
        quelt_sdk::Node const filter = inputOf(from, "caustics").asNode(false, nullptr);
        if (!filter.isNull() && filter.isTypeOf(String("filterCaustics"))) {
            if (!inputOf(filter, "direct").asBool(true, nullptr))
                bits |= noDirectCaustics;
            if (!inputOf(filter, "indirect").asBool(true, nullptr))
                bits |= noIndirectCaustics;
        }
    }

    // These values stay in place when no usable ramp is connected; hasRadiusRamp tells the two
    // situations apart.
    rampInStart = rampInEnd = 0.0;
    rampOutStart = rampOutEnd = 1.0;
    if (isEmitterMaterial) {
        quelt_sdk::Node const ramp = inputOf(from, "radius").asNode(false, nullptr);
        if (!ramp.isNull() && !ramp.isTypeOf(String("rampInOut"))) {
            logError("Unexpected %s node (%s) found at emitter[\"radius\"] (expected rampInOut).", ramp.type().buf(),
                     ramp.name().buf());
        } else if (!ramp.isNull()) {
            quelt_sdk::Input const in = inputOf(ramp, "in");
            quelt_sdk::Input const out = inputOf(ramp, "out");
            // All four ramp distances share the ramp's one unit, so a start of 5 with "centimeter"
            // is stored as 0.05.
            double const scale = lengthScale(inputOf(ramp, "unit").asString(true, nullptr));
            rampInStart = in.input(String("start")).asReal(true, nullptr) * scale;
            rampInEnd = in.input(String("end")).asReal(true, nullptr) * scale;
            rampOutStart = out.input(String("start")).asReal(true, nullptr) * scale;
            rampOutEnd = out.input(String("end")).asReal(true, nullptr) * scale;
            bits |= hasRadiusRamp;
        }
    }

    String const falloffName = hasInput(from, "falloff") ? from.findInput(String("falloff")).asString(false, nullptr)
                                                         : String();
    // Quadratic is the fallback for a missing input and for any name other than the two tested
    // here.
    falloff = falloffName == "linear" ? linear : falloffName == "constant" ? constant : quadratic;
    diffuseWeight = specularWeight = 1.f;
    if (isEmitterMaterial) {
        diffuseWeight = weight01(from, "diffuse");
        specularWeight = weight01(from, "specular");
        if (diffuseWeight < 1.f || specularWeight < 1.f)
            bits |= weightedContribution;
    }
    // A plain assignment, so bits from an earlier run are dropped. Flags found further down are
    // added to lightFlags itself and must stay below this line.
    lightFlags = bits;

    String const unitName = isEmitterMaterial ? inputOf(from, "unit").asString(true, nullptr) : String();
    if (isEmitterMaterial) {
        quelt_sdk::Node const colourSource = connectedNode(inputOf(from, "color"));
        bool const spectral = !colourSource.isNull() &&
                              (colourSource.isTypeOf(String("temperature")) || colourSource.isTypeOf(String("spd")));
        if (unitName == "source" && !spectral)
            lightFlags |= sourceUnitPlainColor;
        if (!inputOf(from, "illumination").asBool(false, nullptr))
            lightFlags |= noIllumination;
        quelt_sdk::Input const colour = inputOf(from, "color");
        // Temperature and spd colours are connected too, but do not count as evaluated at the hit
        // on account of their colour. A connected opacity sets the same flag whatever the colour
        // is.
        if (!spectral && !colour.isNull() && colour.connected())
            lightFlags |= evaluatedAtHit;
        quelt_sdk::Input const alpha = inputOf(from, "opacity");
        if (!alpha.isNull() && alpha.connected())
            lightFlags |= evaluatedAtHit;
    }

    WhiteReference const white = whiteEmissionReference();
    whiteRadiant = white.radiant;
    whiteLuminous = white.luminous;
    unitScale = 1.f;

    if (isEmitterMaterial) {
        unit = unitsFromString(unitName);
        if (unit == lumen || unit == candela || unit == watts || unit == intensity)
            lightFlags |= perEmitterUnit;
        // An efficacy of 0 would make the radiant white infinite and every
        // radiometric scale 0: it is held to the physically possible range.
        float const efficacy = std::clamp(static_cast<float>(inputOf(from, "efficacy").asReal(true, nullptr)),
                                          minEfficacy, maxEfficacy);
        // The radiant value cancels out, which leaves the luminous value divided by the efficacy:
        // 200 at an efficacy of 100 gives 2. This has to happen before unitScaleFor receives the
        // result.
        whiteRadiant = whiteRadiant * whiteLuminous / (double(efficacy) * whiteRadiant);
    } else if (isLight) {
        unit = luminance;
    }
    if (unit != source)
        unitScale = unitScaleFor(unit, whiteLuminous, whiteRadiant);

    colorInput = inputOf(node, "color");
    // Without a colour input the light is black. Components are capped at 1 from above only, so
    // 1.8 becomes 1 while a negative component passes through.
    math::Rgbad const c = colorInput.isNull() ? math::Rgbad{{0.0, 0.0, 0.0, 1.0}} : colorInput.asRgba(true, nullptr);
    baseColor = Rgb{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                    static_cast<float>(std::min(c[2], 1.0))};
}

// Brings the outgoing direction into the shading frame and normalises it. Returns false for a
// direction of zero length and for one at or behind the grazing limit, so light leaves the front
// side only. woLocal is written only on success.
bool Emitter::onHit(MaterialContext& ctx, RandomManager&, float3 wo, float3, SpecF const&, SpecF const*, unsigned,
                    bool) const
{
    // Stored ahead of the early returns, so the context holds the opacity even when the hit is
    // rejected.
    ctx.opacity = materialOpacityAt(*this, ctx.evalContext);
    float3 local{dot(ctx.frame.tangent, wo), dot(ctx.frame.bitangent, wo), dot(ctx.frame.normal, wo)};
    float const len2 = dot(local, local);
    // Written as a negated comparison so that a NaN length is rejected along with zero.
    if (!(len2 > 0.f))
        return false;
    // Reciprocal square root refined by one Newton step.
    float r = 1.f / std::sqrt(len2);
    r = r * (1.5f - 0.5f * len2 * r * r);
    local = float3{local.x * r, local.y * r, local.z * r};
    if (local.z < cosineEpsilon)
        return false;
    ctx.woLocal = local;
    return true;
}

// The base light contributes nothing to direct lighting; a light that can be sampled directly
// overrides this.
void Emitter::onRadianceByDL(SpecF& out, VectorizedData const&, SampleEmitterDL const&) const
{
    out = specFilled(0.f);
}

bool Emitter::onIsIsotropicEpdf() const
{
    return true;
}

// A density of 0 goes with a base light that describes no light path directions of its own; an
// override has to match the density its onTrace returns.
double Emitter::onTracePdf(double3 const&, double3 const&, TangentFrame const&) const
{
    return 0.0;
}

float Emitter::onSmoothness() const
{
    return 0.f;
}

bool Emitter::onIsVisibleByAperture(EmitterDataDL& data, float3, Instance const&) const
{
    // Cleared explicitly, so a value left in the data from earlier use cannot be taken for this
    // light's answer.
    data.hasAperture = false;
    return true;
}

bool Emitter::onIsSun() const
{
    return false;
}

// Negative (and NaN) lanes become 0; every light sample takes one.
void colourSpectrum(SpecF& out, Rgb c, SpecF const& red, SpecF const& green, SpecF const& blue) noexcept
{
    simd::spreadRgb8(out.v, c.r, c.g, c.b, red.v, green.v, blue.v, std::numeric_limits<float>::infinity());
}

void colourSpectrum(SpecF& out, Rgb c, VectorizedData const& spectral) noexcept
{
    simd::spreadRgb8(out.v, c.r, c.g, c.b, spectral.emissionRed, spectral.emissionGreen, spectral.emissionBlue,
                     std::numeric_limits<float>::infinity());
}

// Spreads a total over the emitting surface: 10 over an area of 0.5 gives 20. An area that is
// practically zero yields 0, so the light goes dark instead of infinitely bright.
float perArea(float energy, double area) noexcept
{
    return area < 1e-24 ? 0.f : static_cast<float>(double(energy) / area);
}

// An instance without emitter data has area 0, which perArea turns into no emission for units that
// are totals for the whole light.
double emittingArea(Instance const* instance) noexcept
{
    return instance != nullptr && instance->emitterData != nullptr ? instance->emitterData->totalArea : 0.0;
}

// findInput is called only for an input known to exist; in other cases the caller receives an
// empty handle.
quelt_sdk::Input lightInput(quelt_sdk::Node const& node, char const* name)
{
    return hasInput(node, name) ? node.findInput(String(name)) : quelt_sdk::Input();
}

} // namespace tq::quelt
