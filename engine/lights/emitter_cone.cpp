// The spot light: a disk emitting into a cone with a penumbra, a projected
// colour texture, and light paths uniform in the outer cone.

#include "engine/lights/emitter_cone.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material_evaluation.h"
#include "engine/base/render_data.h"
#include "engine/base/tangent_frame.h"
#include "engine/lights/light_cone.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

// Cone angles, full angle in degrees.
constexpr double narrowestCone = 0.01;
constexpr double widestCone = 179.99;
// The intensity of a spot, against the white reference, per unit of
// "intensity" and "multiplier".
constexpr double intensityUnit = 4.0;
// The float just below 1: a texture coordinate on the outer rim stays
// inside the texture.
constexpr float belowOne = 0.99999994f;

double realOf(quelt_sdk::Node const& node, char const* name)
{
    return lightInput(node, name).asReal(true, nullptr);
}

} // namespace

EmitterCone::EmitterCone(quelt_sdk::Node node_) : Emitter(std::move(node_))
{
    (void)initialize();
}

bool EmitterCone::initialize()
{
    Emitter::initialize();
    double const aperture = std::clamp(realOf(node, "aperture"), narrowestCone, widestCone);
    double const spread = realOf(node, "penumbra");
    // A penumbra may narrow the full-intensity core down to nothing, not
    // beyond it.
    double const penumbraAngle = spread > -aperture ? std::min(spread, widestCone) : -aperture;
    // A positive penumbra widens the cone beyond the aperture; a negative
    // one narrows the full-intensity core inside it.
    double outer = aperture;
    double inner = aperture + 2.0 * penumbraAngle;
    if (penumbraAngle > 0.0) {
        outer = aperture + 2.0 * penumbraAngle;
        inner = aperture;
    }
    outer = std::clamp(outer, narrowestCone, widestCone);
    inner = std::clamp(inner, narrowestCone, widestCone);

    colorInput = lightInput(node, "color");
    colourConnected = !colorInput.isNull() && colorInput.connected();
    intensityScale = static_cast<float>(realOf(node, "intensity") * intensityUnit * realOf(node, "multiplier"));
    bool const byArea = lightInput(node, "output").asString(true, nullptr).compareNoCase(String("scaleByArea")) == 0;
    if (byArea) {
        unit = lux;
        lightFlags &= static_cast<std::uint16_t>(~perEmitterUnit);
    } else {
        unit = lumen;
        lightFlags |= perEmitterUnit;
    }
    cosOuter = static_cast<float>(std::cos(outer * halfDegree));
    cosInner = static_cast<float>(std::cos(inner * halfDegree));
    lobeCount = 0;
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(SpecF));
    return true;
}

void EmitterCone::onPrepare()
{
    flags |= prepared;
    // The hit's radiance is the constant colour's; only the opacity could
    // be read at the hit.
    bool const evaluates = !opacityInput.isNull() && opacityInput.connected();
    hitNeeds = evaluates ? std::uint8_t(needsHitContext) : std::uint8_t(0);
}

float EmitterCone::penumbra(float c) const noexcept
{
    if (c < cosOuter || !coneEmits(coneSolidAngle(cosOuter)))
        return 0.f;
    if (cosOuter < cosInner && c < cosInner) {
        float const t = (c - cosOuter) / (cosInner - cosOuter);
        return t * t;
    }
    return 1.f;
}

float EmitterCone::spotFactor(float c, double area) const noexcept
{
    float const f = penumbra(c) * intensityScale;
    return (lightFlags & perEmitterUnit) ? perArea(f, area) : f;
}

float2 EmitterCone::coneTextureUV(float3 d, TangentFrame const& frame) const noexcept
{
    // 1/sin(outer/2) as a reciprocal square root refined by one Newton step.
    float const s2 = 1.f - cosOuter * cosOuter;
    float r = 1.f / std::sqrt(s2);
    r = r * (1.5f - 0.5f * s2 * r * r);
    float const px = std::clamp(dot(frame.tangent, d) * r, -belowOne, belowOne);
    float const py = std::clamp(dot(frame.bitangent, d) * r, -belowOne, belowOne);
    return float2{0.5f * px + 0.5f, 0.5f * py + 0.5f};
}

void EmitterCone::radiance(SpecF& out, Rgb colour, float factor, VectorizedData const& spectral) const noexcept
{
    if (!(whiteRadiant > 1e-9)) {
        out = specFilled(0.f);
        return;
    }
    float const k = static_cast<float>(double(factor) / (whiteLuminous * pi));
    colourSpectrum(out, colour, spectral);
    for (float& v : out.v)
        v *= k;
}

// The hit sees the disk along its axis: the intensity over the disk, the
// same radiance a direct-lighting sample there would carry, so the two ways
// of reaching the light agree. The cone shapes it in onRadianceByHit.
bool EmitterCone::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                        SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Emitter::onHit(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    SpecF& out = hitEmission(ctx);
    if (ctx.spectral == nullptr) {
        out = specFilled(0.f);
        return true;
    }
    float const f = (lightFlags & perEmitterUnit) ? perArea(intensityScale, emittingArea(ctx.hitData)) : intensityScale;
    radiance(out, baseColor, f, *ctx.spectral);
    return true;
}

void EmitterCone::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterCone::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

void EmitterCone::onRadianceByHit(SpecF& out, MaterialContext const& ctx, float3 dir) const
{
    float const share = penumbra(-dot(dir, ctx.frame.normal));
    out = hitEmission(ctx);
    for (float& v : out.v)
        v *= share;
}

void EmitterCone::onRadianceByDL(SpecF& out, VectorizedData const& spectral, SampleEmitterDL const& s) const
{
    TangentFrame const frame(s.normal);
    float const f = spotFactor(-dot(frame.normal, s.direction), emittingArea(s.instance));
    if (f == 0.f) {
        out = specFilled(0.f);
        return;
    }
    Rgb colour = baseColor;
    if (colourConnected && s.instance != nullptr) {
        float3 const leaving{-s.direction.x, -s.direction.y, -s.direction.z};
        Array<float2, uvChannelCount> uvs;
        std::fill(std::begin(uvs.elems), std::end(uvs.elems), coneTextureUV(leaving, frame));
        colour = evaluateRgbAt(*s.instance, colorInput, uvs.elems);
    }
    radiance(out, colour, f, spectral);
}

void EmitterCone::onTraceRadiance(SpecF& out, VectorizedData const& spectral, EmitterSample const& s, float3 dir,
                                  float2 const*) const
{
    TangentFrame const frame(s.normal);
    float const f = spotFactor(dot(frame.normal, dir), emittingArea(sampleInstance(s)));
    if (f == 0.f) {
        out = specFilled(0.f);
        return;
    }
    Rgb colour = baseColor;
    if (colourConnected && sampleInstance(s) != nullptr) {
        Array<float2, uvChannelCount> uvs;
        std::fill(std::begin(uvs.elems), std::end(uvs.elems), coneTextureUV(dir, frame));
        colour = evaluateRgbAt(*sampleInstance(s), colorInput, uvs.elems);
    }
    radiance(out, colour, f, spectral);
}

double EmitterCone::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                            TangentFrame const& frame, double2 u) const
{
    double const pdf = traceUniformCone(weight, direction, frame, cosOuter, u);
    if (pdf > 0.0)
        origin = position;
    return pdf;
}

double EmitterCone::onTracePdf(double3 const& dir, double3 const&, TangentFrame const&) const
{
    return uniformConePdf(dir.z, cosOuter);
}

bool EmitterCone::onRadianceRequireChannelsUV() const
{
    return colourConnected;
}

bool EmitterCone::onIsVisibleByAperture(EmitterDataDL& data, float3 point, Instance const& instance) const
{
    data.hasAperture = false;
    if (instance.intersector == nullptr)
        return true;
    return instance.intersector->onIsVisibleByConeAperture(data, point, cosOuter, instance);
}

} // namespace tq::quelt
