// The area light: colour × energy in the light's unit, from the front of any
// surface; an optional projector cone; tabulated temperature and spd
// spectra; light paths aimed at the scene when the light lies outside it.

#include "engine/lights/emitter_area.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material_evaluation.h"
#include "engine/base/render_data.h"
#include "engine/base/tangent_frame.h"
#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/lights/light_cone.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

// Projector apertures, full angle in degrees.
constexpr double minProjectorAperture = 0.1;
constexpr double maxProjectorAperture = 179.9999;
// Above this cosine (an aperture below about 12.6°) the emission counts as
// nearly a delta for multiple importance sampling.
constexpr float smoothestEmission = 0.994f;
// Projectors wider than about 170° are tested as plain emitters: their cone
// footprint would cover any surface it could be asked about.
constexpr float widestFootprintCosine = 0.087156f;
// The table's wavelengths: 380 nm plus i · 345/255 nm.
constexpr float tableFirstWavelength = 380.f;
constexpr float tableLastWavelength = 725.f;
constexpr float tableStep = 1.3529413f;
// The light-path origin moves this far beyond the scene sphere's radius
// (the single-precision value of 1.0005) so that it starts outside it.
constexpr double sphereStartMargin = 1.000499963760376;

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

void scaleSpec(SpecF& s, float k) noexcept
{
    for (float& v : s.v)
        v *= k;
}

} // namespace

EmitterArea::EmitterArea(quelt_sdk::Node node_) : Emitter(std::move(node_))
{
    (void)initialize();
}

bool EmitterArea::initialize()
{
    Emitter::initialize();
    quelt_sdk::Node const projector = lightInput(node, "projector").asNode(false, nullptr);

    energyInput = lightInput(node, "energy");
    energyConnected = isConnected(energyInput);
    energy = static_cast<float>(energyInput.asReal(true, nullptr));

    // Only the projector type itself: a type derived from it is something
    // else that happens to share its inputs.
    projection = 0;
    cosHalfAperture = 0.f;
    focusEnergy = false;
    if (!projector.isNull() && projector.type() == "emitterProjector") {
        projection = 1;
        double const aperture = std::clamp(lightInput(projector, "aperture").asReal(true, nullptr),
                                           minProjectorAperture, maxProjectorAperture);
        cosHalfAperture = static_cast<float>(std::cos(aperture * halfDegree));
        focusEnergy = lightInput(projector, "energy").asString(true, nullptr).compareNoCase(String("focus")) == 0;
    }

    temperatureNode = quelt_sdk::Node();
    spdNode = quelt_sdk::Node();
    if (!isConnected(colorInput)) {
        flags |= constantColor;
    } else {
        flags &= static_cast<std::uint8_t>(~constantColor);
        quelt_sdk::Output const output = colorInput.output();
        quelt_sdk::Node const source = output.isNull() ? quelt_sdk::Node() : output.node();
        if (!source.isNull() && source.isTypeOf(String("temperature")))
            temperatureNode = source;
        else if (!source.isNull() && source.isTypeOf(String("spd")))
            spdNode = source;
    }
    std::fill(std::begin(spectralTable), std::end(spectralTable), 0.f);
    if (!spdNode.isNull())
        buildSpectralTable(spdNode);
    else if (!temperatureNode.isNull())
        buildSpectralTable(temperatureNode);
    colourAtHit = isConnected(colorInput) && !usesSpectralTable();
    opacityAtHit = isConnected(opacityInput);

    lobeCount = 0;
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(SpecF));
    return true;
}

// The node's spectrum resampled onto the table's 256 wavelengths and, unless
// the unit takes the energy as it is, scaled to the luminous value of the
// white reference so that the unit system means the same for every colour.
void EmitterArea::buildSpectralTable(quelt_sdk::Node const& spectralNode)
{
    quelt_sdk::Output const output = spectralNode.output(String("outSpectrum"));
    BufRefT<math::VecT<2, double>> const pairs =
        output.isNull() ? BufRefT<math::VecT<2, double>>() : output.asBuffer(nullptr).as<math::VecT<2, double>>();
    if (pairs.size() == 0)
        return;
    UniformSpectrum uniform;
    if (!SpectrumTools::SpectrumToUniformSpectrum(uniform, spectralBins, double(tableFirstWavelength),
                                                  double(tableLastWavelength), Spectrum(pairs)))
        return;
    unsigned const n = uniform.count();
    if (n == 0)
        return;
    if (unit != source) {
        float const luminous = SpectrumTools::RadiometricToPhotometric(uniform);
        // A spectrum without luminous value cannot be brought to the white's:
        // it stays dark rather than infinite.
        if (!(luminous > 0.f) || !std::isfinite(luminous))
            return;
        double const k = whiteLuminous * double(1.f / luminous);
        for (unsigned i = 0; i < n; ++i)
            uniform.values[i] *= k;
    }
    double const span = uniform.lambdaMax - uniform.lambdaMin;
    for (unsigned i = 0; i < spectralBins; ++i) {
        float const lambda = tableFirstWavelength + float(i) * tableStep;
        double const t = span > 0.0 ? (double(lambda) - uniform.lambdaMin) / span : 0.0;
        double value;
        if (t <= 0.0 || n == 1) {
            value = uniform.values[0];
        } else if (t >= 1.0) {
            value = uniform.values[n - 1];
        } else {
            double const x = t * double(n - 1);
            auto const k = std::min(static_cast<unsigned>(x), n - 2);
            double const f = x - double(k);
            value = uniform.values[k] * (1.0 - f) + uniform.values[k + 1] * f;
        }
        spectralTable[i] = static_cast<float>(value);
    }
}

void EmitterArea::onPrepare()
{
    flags |= prepared;
    bool const evaluates = colourAtHit || energyConnected || opacityAtHit;
    hitNeeds = evaluates ? std::uint8_t(needsHitContext) : std::uint8_t(0);
}

float EmitterArea::projectorFactor(float cosine) const noexcept
{
    if (projection == 0)
        return 1.f;
    float const omega = coneSolidAngle(cosHalfAperture);
    if (cosine < cosHalfAperture || !coneEmits(omega))
        return 0.f;
    // Focused, the energy the surface would send into its hemisphere goes
    // into the cone; wasted, what falls outside the cone is lost.
    return focusEnergy ? twoPiF / omega : 1.f;
}

float EmitterArea::energyFor(float value, double area) const noexcept
{
    float e = value;
    if (lightFlags & perEmitterUnit)
        e = perArea(e, area);
    return e * unitScale;
}

void EmitterArea::spectrumOf(SpecF& out, Rgb colour, VectorizedData const& spectral) const noexcept
{
    if (usesSpectralTable()) {
        for (unsigned k = 0; k < 8; ++k)
            out.v[k] = spectralTable[spectral.index[k] & (spectralBins - 1)];
        return;
    }
    colourSpectrum(out, colour, spectral);
}

bool EmitterArea::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                        SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    if (!Emitter::onHit(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath))
        return false;
    SpecF& out = hitEmission(ctx);
    if (ctx.spectral == nullptr) {
        out = specFilled(0.f);
        return true;
    }
    Rgb colour = baseColor;
    if (colourAtHit)
        colour = evaluateRgb(ctx.evalContext, colorInput);
    float const value = energyConnected ? evaluateFloat(ctx.evalContext, energyInput) : energy;
    spectrumOf(out, colour, *ctx.spectral);
    scaleSpec(out, energyFor(value, emittingArea(ctx.hitData)));
    return true;
}

void EmitterArea::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterArea::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

void EmitterArea::onRadianceByHit(SpecF& out, MaterialContext const& ctx, float3 dir) const
{
    float const factor = projectorFactor(-dot(dir, ctx.frame.normal));
    out = hitEmission(ctx);
    scaleSpec(out, factor);
}

void EmitterArea::onRadianceByDL(SpecF& out, VectorizedData const& spectral, SampleEmitterDL const& s) const
{
    float factor = 1.f;
    if (projection == 1) {
        factor = projectorFactor(-dot(s.normal, s.direction));
        if (factor == 0.f) {
            out = specFilled(0.f);
            return;
        }
    }
    Instance const* instance = s.instance;
    Array<float2, 16> uvs;
    bool const haveUvs =
        instance != nullptr && instance->intersector != nullptr && (s.flags & SampleEmitterDL::flagNeedsUVs);
    if (haveUvs)
        instance->intersector->onComputeUVs(uvs.elems, s.normal, s.uv, s.element);
    float2 const* const uvPtr = haveUvs ? uvs.elems : nullptr;

    float o = opacity;
    if (opacityAtHit && instance != nullptr) {
        o = evaluateFloat01At(*instance, opacityInput, uvPtr);
        if (o < 1e-9f) {
            out = specFilled(0.f);
            return;
        }
    }
    Rgb colour = baseColor;
    if (colourAtHit && instance != nullptr)
        colour = evaluateRgbAt(*instance, colorInput, uvPtr);
    float const value = energyConnected && instance != nullptr ? evaluateFloatAt(*instance, energyInput, uvPtr)
                                                              : energy;
    spectrumOf(out, colour, spectral);
    scaleSpec(out, energyFor(value, emittingArea(instance)) * o * factor);
}

// A temperature or spd colour enters light paths through the colour's own
// RGB value: the table is for the camera side.
void EmitterArea::onTraceRadiance(SpecF& out, VectorizedData const& spectral, EmitterSample const& s, float3 dir,
                                  float2 const* uvs) const
{
    float const factor = projectorFactor(dot(s.normal, dir));
    Instance const* instance = sampleInstance(s);
    Rgb colour = baseColor;
    if ((flags & constantColor) == 0 && instance != nullptr)
        colour = evaluateRgbAt(*instance, colorInput, uvs);
    float const value = energyConnected && instance != nullptr ? evaluateFloatAt(*instance, energyInput, uvs) : energy;
    colourSpectrum(out, colour, spectral);
    scaleSpec(out, energyFor(value, emittingArea(instance)) * factor);
}

double EmitterArea::onTrace(SpecF& weight, double3& origin, double3& position, double3& direction,
                            TangentFrame const& frame, double2 u) const
{
    if (projection == 1) {
        double const pdf = traceUniformCone(weight, direction, frame, cosHalfAperture, u);
        if (pdf > 0.0)
            origin = position;
        return pdf;
    }

    double3 const toCentre = sceneCenter - position;
    double const d2 = dot(toCentre, toCentre);
    double const r2 = sceneRadius * sceneRadius;
    if (d2 < 2.0 * r2) {
        // Inside (or near) the scene: a cosine-distributed hemisphere.
        double const sinTheta = std::sqrt(u.x);
        double const cosTheta = std::sqrt(1.0 - u.x);
        direction = frameDirection(frame, cosTheta, sinTheta, twoPi * u.y);
        origin = position;
        weight = specFilled(piF);
        return cosTheta / pi;
    }

    // Outside: a point of the disk through the sphere's centre, across the
    // axis, that fills the sphere's cone of directions.
    double const d = std::sqrt(d2);
    double3 const axis = toCentre / d;
    TangentFrame const across(float3{float(axis.x), float(axis.y), float(axis.z)});
    float const radius = static_cast<float>(sceneRadius / double(std::sqrt(float(1.0 - r2 / d2))));
    double2 const polar = concentricDiskPolar(u);
    double const phi = polar.y;
    double const along = polar.x * double(radius);
    double3 const p =
        sceneCenter + (widen(across.tangent) * std::cos(phi) + widen(across.bitangent) * std::sin(phi)) * along;
    double3 const toPoint = p - position;
    double const dist2 = dot(toPoint, toPoint);
    double3 const dir = toPoint / std::sqrt(dist2);
    double const cosEmit = dot(dir, widen(frame.normal));
    if (cosEmit < 1e-6)
        return 0.0;
    // The disk point's area density 1/(πR²) as a density over directions
    // at the light: times the squared distance, over the cosine at the disk.
    double const cosDisk = dot(axis, dir);
    double const x = dist2 / (pi * double(radius) * double(radius) * cosDisk);
    direction = dir;
    origin = p - dir * (sceneRadius * sphereStartMargin);
    weight = specFilled(static_cast<float>(cosEmit / x));
    return x;
}

double EmitterArea::onTracePdf(double3 const& dir, double3 const& position, TangentFrame const&) const
{
    if (projection == 1)
        return uniformConePdf(dir.z, cosHalfAperture);
    double3 const toCentre = sceneCenter - position;
    double const d2 = dot(toCentre, toCentre);
    double const r2 = sceneRadius * sceneRadius;
    if (d2 <= 1.01 * r2)
        return std::max(0.0, double(float(dir.z))) * invPi;
    double const d = std::sqrt(d2);
    if (d < 1e-16)
        return 0.0;
    double const s = sceneRadius / d;
    if (!(s < 1.0))
        return 0.0;
    return 1.0 / (twoPi - twoPi * std::sqrt(1.0 - s * s));
}

bool EmitterArea::onRadianceRequireChannelsUV() const
{
    return (flags & constantColor) == 0;
}

float EmitterArea::onSmoothness() const
{
    return std::min(cosHalfAperture, smoothestEmission);
}

bool EmitterArea::onIsVisibleByAperture(EmitterDataDL& data, float3 point, Instance const& instance) const
{
    data.hasAperture = false;
    if (cosHalfAperture >= widestFootprintCosine && instance.intersector != nullptr &&
        instance.intersector->coneApertureTest)
        return instance.intersector->onIsVisibleByConeAperture(data, point, cosHalfAperture, instance);
    return true;
}

} // namespace tq::quelt
