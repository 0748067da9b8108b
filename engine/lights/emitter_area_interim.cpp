// Stand-in area light: a constant colour times a constant energy in the
// light's unit. Not done yet: the projector cone and its energy modes, the
// tabulated spectrum of "temperature" and "spd" colours, colour, energy and
// opacity inputs evaluated per hit (their values read at set-up are used
// everywhere), and light paths aimed at the scene's bounding sphere (every
// light path leaves cosine-distributed, with the matching density).

#include "engine/lights/emitter_area.h"
#include "engine/util/math_constants.h"

#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/tangent_frame.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/system/tq_log_once.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tq::quelt {

namespace {

// Returns 0 when there is no instance or no emitter data; perArea then makes a light with a
// per-emitter unit black.
double areaOf(Instance const* instance) noexcept
{
    return instance != nullptr && instance->emitterData != nullptr ? instance->emitterData->totalArea : 0.0;
}

} // namespace

EmitterArea::EmitterArea(quelt_sdk::Node node_) : Emitter(std::move(node_))
{
    (void)initialize();
}

bool EmitterArea::initialize()
{
    // Has to come first: it fills colorInput, baseColor, unitScale and lightFlags, which the rest
    // of the set-up and every radiance call depend on.
    Emitter::initialize();
    bool const hasEnergy = !node.isNull() && node.hasInput(String("energy"), quelt_sdk::AttrType::Null);
    energyInput = hasEnergy ? node.findInput(String("energy")) : quelt_sdk::Input();
    // A node without an energy input gets 0 and so emits nothing.
    energy = hasEnergy ? static_cast<float>(energyInput.asReal(true, nullptr)) : 0.f;
    if (colorInput.isNull() || !colorInput.connected())
        flags |= constantColor;
    lobeCount = 0;
    // Reserves room for one spectrum directly behind the context. emissionOf computes its address
    // from the same layout, so the two must change together.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(SpecF));
    // Called late because it looks at the colour and energy inputs and at lightFlags, all of which
    // are set by now.
    warnWhatIsLeftOut();
    return true;
}

// Light paths that leave cosine-distributed instead of aiming at the scene
// change only the noise, not the image: they are not mentioned.
void EmitterArea::warnWhatIsLeftOut() const
{
    if (node.isNull())
        return;
    String const name = node.name();
    bool const projector = node.hasInput(String("projector"), quelt_sdk::AttrType::Null) &&
                           !node.findInput(String("projector")).asNode(false, nullptr).isNull();
    if (projector) {
        // Being static, the notice is shared by all area lights, and each of the three situations
        // has its own.
        static LogOnce notice;
        notice.warning("Emitter '%s' emits over its whole hemisphere: projector cones are not applied yet.",
                       name.buf());
    }
    quelt_sdk::Output const colourOutput =
        colorInput.isNull() || !colorInput.connected() ? quelt_sdk::Output() : colorInput.output();
    quelt_sdk::Node const colourSource = colourOutput.isNull() ? quelt_sdk::Node() : colourOutput.node();
    if (!colourSource.isNull() &&
        (colourSource.isTypeOf(String("temperature")) || colourSource.isTypeOf(String("spd")))) {
        static LogOnce notice;
        notice.warning("Emitter '%s' emits its colour as set up, not the spectrum of its '%s' node: tabulated "
                       "spectra are not applied yet.",
                       name.buf(), colourSource.name().buf());
    } else if ((lightFlags & evaluatedAtHit) != 0 || (energyInput && energyInput.connected())) {
        static LogOnce notice;
        notice.warning("Emitter '%s' emits the colour, energy and opacity read when the render starts: inputs "
                       "connected to textures are not evaluated per hit yet.",
                       name.buf());
    }
}

void EmitterArea::onPrepare()
{
    flags |= prepared;
}

// Points just past the end of the context. It is valid only if the caller allocated contextSize
// bytes; with a bare MaterialContext it would reach into foreign memory.
SpecF& EmitterArea::emissionOf(MaterialContext& ctx) noexcept
{
    return *reinterpret_cast<SpecF*>(reinterpret_cast<std::byte*>(&ctx) + sizeof(MaterialContext));
}

SpecF const& EmitterArea::emissionOf(MaterialContext const& ctx) noexcept
{
    return *reinterpret_cast<SpecF const*>(reinterpret_cast<std::byte const*>(&ctx) + sizeof(MaterialContext));
}

// Shared by hits, direct lighting and light paths so that all three agree on brightness. With an
// energy of 100, a per-emitter unit, an area of 4 and a unit scale of 0.01, the energy becomes 25
// and then 0.25, which multiplies each lane of the colour's spectrum. Opacity is left to the
// callers.
void EmitterArea::radiance(SpecF& out, VectorizedData const& spectral, double area) const noexcept
{
    float e = energy;
    if (lightFlags & perEmitterUnit)
        e = perArea(e, area);
    e *= unitScale;
    colourSpectrum(out, baseColor, spectral);
    for (float& v : out.v)
        v *= e;
}

// Stores the emission behind the context, where onRadianceByHit picks it up. When the base rejects
// the hit nothing is stored, so the emission may be read only after a true result.
bool EmitterArea::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                        SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Emitter::onHit(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    SpecF& out = emissionOf(ctx);
    // Without a wavelength set there is nothing to evaluate the colour for, yet the hit still
    // counts: it is black, not rejected.
    if (ctx.spectral == nullptr)
        out = specFilled(0.f);
    else
        radiance(out, *ctx.spectral, areaOf(ctx.hitData));
    return true;
}

void EmitterArea::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterArea::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

// Draws a cosine-distributed direction about the normal, taking u.x as the squared sine of the
// polar angle. For u.x = 0.25 the sine is 0.5, the cosine about 0.866 and the returned density
// about 0.276. The weight is the cosine divided by that density, which is π for every direction.
double EmitterArea::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                            TangentFrame const& frame, double2 u) const
{
    double const sinTheta = std::sqrt(u.x);
    double const cosTheta = std::sqrt(1.0 - u.x);
    double const phi = 2.0 * pi * u.y;
    double const a = sinTheta * std::sin(phi);
    double const b = sinTheta * std::cos(phi);
    direction = double3{cosTheta * frame.normal.x + a * frame.tangent.x + b * frame.bitangent.x,
                        cosTheta * frame.normal.y + a * frame.tangent.y + b * frame.bitangent.y,
                        cosTheta * frame.normal.z + a * frame.tangent.z + b * frame.bitangent.z};
    origin = position;
    weight = specFilled(piF);
    return cosTheta / pi;
}

// Emission uses only values read at set-up, so no texture coordinates are needed.
bool EmitterArea::onRadianceRequireChannelsUV() const
{
    return false;
}

void EmitterArea::onRadianceByHit(SpecF& out, MaterialContext const& ctx, float3) const
{
    out = emissionOf(ctx);
}

void EmitterArea::onRadianceByDL(SpecF& out, VectorizedData const& spectral, SampleEmitterDL const& s) const
{
    radiance(out, spectral, areaOf(s.instance));
    // Opacity is applied here because this path has no hit context; on a hit, the base onHit puts
    // it into ctx.opacity instead.
    for (float& v : out.v)
        v *= opacity;
}

void EmitterArea::onTraceRadiance(SpecF& out, VectorizedData const& spectral, EmitterSample const& s, float3,
                                  float2 const*) const
{
    radiance(out, spectral, areaOf(s.instance));
}

// Takes z as the cosine to the normal, so the direction must be given in the light's local frame.
// Directions below the surface get 0, and the others get the cosine over π that onTrace returns.
double EmitterArea::onTracePdf(double3 const& direction, double3 const&, TangentFrame const&) const
{
    return std::max(0.0, double(float(direction.z))) / pi;
}

} // namespace tq::quelt
