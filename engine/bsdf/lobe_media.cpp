// Interior media of the dielectric and subsurface lobes. A constant colour
// with a depth becomes an extinction per metre at preparation; only a
// connected transmittance is evaluated at a hit.

#include "engine/bsdf/lobe_media.h"
#include "engine/bsdf/scattering.h"

#include "engine/base/material_evaluation.h"
#include "engine/colour/colour_conversion.h"

#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

constexpr float opaque = 1e24f;

quelt_sdk::Input inputOf(quelt_sdk::Node const& node, char const* name)
{
    return !node.isNull() && node.hasInput(String(name), quelt_sdk::AttrType::Null) ? node.findInput(String(name))
                                                                                     : quelt_sdk::Input();
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

// Caps the upper end alone: negative values and NaN pass through. The cap is applied in double,
// before narrowing.
float atMost1(double v)
{
    return static_cast<float>(std::min(v, 1.0));
}

// The evaluated colour through each lane's reflectance basis, in [0, 1].
void laneColour(SpecF& out, Rgb const& rgb, VectorizedData const& vd) noexcept
{
    for (int j = 0; j < 8; ++j) {
        float const v = rgb.r * vd.reflectanceRed[j] + rgb.g * vd.reflectanceGreen[j] + rgb.b * vd.reflectanceBlue[j];
        // NaN fails the first comparison and lands on 0.
        out.v[j] = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
    }
}

} // namespace

void DielectricMedium::set(quelt_sdk::Input transmittanceIn, float depthMetres, quelt_sdk::Node const& scattering)
{
    // Cleared before the preparation, which would otherwise take the complex-index branch and
    // ignore the transmittance. All three members must be in place before prepareConstantData
    // reads them.
    complexIor = nullptr;
    transmittanceInput = std::move(transmittanceIn);
    depth = depthMetres;
    prepareConstantData(scattering);
}

void DielectricMedium::setComplex(ComplexIor const* ior)
{
    // The pointer is kept without ownership, and its kTable is read again at each preparation, so
    // the data must still be alive then.
    complexIor = ior;
    transmittanceInput = quelt_sdk::Input();
    depth = std::numeric_limits<float>::max();
    prepareConstantData(quelt_sdk::Node());
}

void DielectricMedium::prepareConstantData(quelt_sdk::Node const& scattering)
{
    if (complexIor != nullptr) {
        for (unsigned i = 0; i < 256; ++i) {
            // Absorption per metre is 4 pi k / lambda, with the 256 entries spread from 380 nm to
            // 725 nm. For k = 3 at 550 nm this gives about 6.9e7 per metre.
            float const lambda = 3.8e-7f + float(i) * 1.3529412e-9f;
            attenuationTable[i] = 4.f * 3.14159265f * complexIor->kTable[i] / lambda;
        }
        // Any nonzero value would do: it gets computeVolumeAttenuation past its zero-depth test to
        // the table, and with a complex index the number itself enters no calculation.
        inverseDepth = -1.f;
        enabled = true;
        return;
    }
    // A depth of 0.02 m gives 50. A zero, negative or NaN depth gives 0, which marks a colour
    // applied at the surface instead of absorption along the path.
    inverseDepth = depth > 1e-24f ? 1.f / depth : 0.f;
    scatteringNode = scattering;
    std::fill(std::begin(scatteringTable), std::end(scatteringTable), 0.f);
    bool const connected = isConnected(transmittanceInput);
    if (transmittanceInput.isNull()) {
        enabled = false;
        return;
    }
    math::Rgbad const c = transmittanceInput.asRgba(true, nullptr);
    Rgb const rgb{atMost1(c[0]), atMost1(c[1]), atMost1(c[2])};
    bool const hasScattering = !scatteringNode.isNull();
    // An unlinked white without scattering changes no light, so the medium is switched off and the
    // per-hit queries return false. Components above 1 count as white too, having been capped.
    if (rgb.r == 1.f && rgb.g == 1.f && rgb.b == 1.f && !connected && !hasScattering) {
        enabled = false;
        return;
    }
    enabled = true;
    transmittance[0] = rgb.r;
    transmittance[1] = rgb.g;
    transmittance[2] = rgb.b;
    scale = 1.0;
    if (hasScattering) {
        quelt_sdk::Scene const scene = scatteringNode.scene(false);
        math::Vec3d const s = scene.isNull() ? math::Vec3d{{1.0, 1.0, 1.0}} : scene.scale();
        // Absolute values keep a mirrored axis from cancelling the others. A scene scale of 0.1 on
        // each axis yields 100, a missing scene 10, and the floor of 1e-8 prevents a division by
        // zero.
        double const mean = (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2])) / 3.0;
        scale = 10.0 / std::max(mean, 1e-8);
    }
    if (!connected) {
        UniformSpec256 T;
        ColorConversion::ReflectanceToSpec256_1964(T, rgb);
        for (unsigned i = 0; i < 256; ++i) {
            // The table has two meanings. Without a depth it holds the transmittance itself; with
            // one it holds -ln(T) / depth, so T = 0.5 over 0.02 m becomes about 34.7 per metre.
            // The max removes the negative extinction of a T above 1, and a T too small for the
            // logarithm becomes opaque.
            if (inverseDepth == 0.f)
                attenuationTable[i] = T[i];
            else
                attenuationTable[i] = T[i] >= 1e-24f ? std::max(-std::log(T[i]) * inverseDepth, 0.f) : opaque;
        }
        if (!hasScattering)
            return;
    }
    math::Rgbad const sc = inputOf(scatteringNode, "color").asRgba(false, nullptr);
    quelt_sdk::Input const albedoIn = inputOf(scatteringNode, "albedo");
    double const albedo = albedoIn.isNull() ? 1.0 : albedoIn.asReal(true, nullptr);
    // With an albedo of 0.8 and a scale of 10 the factor is 8, so a spectral value of 0.5 scatters
    // 4 per metre. A negative product becomes 0.
    auto const a = static_cast<float>(std::max(albedo * scale, 0.0));
    UniformSpec256 S;
    ColorConversion::ReflectanceToSpec256_1964(S, Rgb{atMost1(sc[0]), atMost1(sc[1]), atMost1(sc[2])});
    quelt_sdk::Input const g = inputOf(scatteringNode, "anisotropy");
    anisotropy = g.isNull() ? 0.f : std::clamp(static_cast<float>(g.asReal(false, nullptr)), -1.f, 1.f);
    for (unsigned i = 0; i < 256; ++i)
        scatteringTable[i] = S[i] * a;
    // Extinction is absorption plus scattering. A linked transmittance gets its sum at the hit
    // instead, and without a depth the table holds a transmittance, to which no coefficient may be
    // added.
    if (!connected && inverseDepth != 0.f)
        for (unsigned i = 0; i < 256; ++i)
            attenuationTable[i] = std::min(attenuationTable[i] + scatteringTable[i], opaque);
}

// Without a link the result is a transmittance just when inverseDepth is 0; with a depth the same
// table holds extinctions per metre. On false, t is left unwritten.
bool DielectricMedium::computeSurfaceTransmittance(SpecF& t, EvaluateContext& ctx, VectorizedData const& vd) const
{
    if (!enabled)
        return false;
    if (isConnected(transmittanceInput)) {
        laneColour(t, evaluateRgb(&ctx, transmittanceInput), vd);
        return true;
    }
    for (int j = 0; j < 8; ++j)
        t.v[j] = attenuationTable[vd.index[j] & 0xffu];
    return true;
}

bool DielectricMedium::computeVolumeAttenuation(SpecF& sigma, EvaluateContext& ctx, VectorizedData const& vd) const
{
    bool const scatters = !scatteringNode.isNull();
    // With no absorption along the path, scattering alone makes up the extinction; without a
    // scattering node there is no volume to report and sigma stays untouched.
    if (!enabled || inverseDepth == 0.f) {
        if (!scatters)
            return false;
        for (int j = 0; j < 8; ++j)
            sigma.v[j] = scatteringTable[vd.index[j] & 0xffu];
        return true;
    }
    if (complexIor == nullptr && isConnected(transmittanceInput)) {
        SpecF t;
        laneColour(t, evaluateRgb(&ctx, transmittanceInput), vd);
        for (int j = 0; j < 8; ++j) {
            // A white texture still absorbs a little: it never reaches 1.
            float s = t.v[j] >= 1e-24f ? std::max(-std::log(std::min(t.v[j], 0.999999f)) * inverseDepth, 0.f) : opaque;
            // The texture gave absorption alone, so scattering is added here; the constant table
            // read below already contains it, and adding it there would count it twice.
            if (scatters)
                s += scatteringTable[vd.index[j] & 0xffu];
            sigma.v[j] = s;
        }
        return true;
    }
    for (int j = 0; j < 8; ++j)
        sigma.v[j] = attenuationTable[vd.index[j] & 0xffu];
    return true;
}

bool DielectricMedium::computeScattering(SpecF& sigma, VectorizedData const& vd) const noexcept
{
    if (scatteringNode.isNull())
        return false;
    for (int j = 0; j < 8; ++j)
        sigma.v[j] = scatteringTable[vd.index[j] & 0xffu];
    return true;
}

void ScatteringRandomWalkMedium::set(quelt_sdk::Input radiusIn, quelt_sdk::Input scaleIn, quelt_sdk::Input colorIn,
                                     quelt_sdk::Input anisotropyIn)
{
    // The parameters are emptied by these moves, so everything after them reads the members.
    radiusInput = std::move(radiusIn);
    scaleInput = std::move(scaleIn);
    colorInput = std::move(colorIn);
    anisotropyInput = std::move(anisotropyIn);
    // A node without a scale reads 0: the shortest mean free path.
    scale = static_cast<float>(scaleInput.asReal(true, nullptr));
    // Both inputs are colours, so one output gives both the same value.
    radiusReadsColour = isConnected(radiusInput) && isConnected(colorInput) &&
                        radiusInput.output() == colorInput.output();
    prepareConstantData();
}

void ScatteringRandomWalkMedium::prepareConstantData()
{
    // A null input keeps the previous values, white on a fresh medium. Negative components survive
    // atMost1 and are clamped later, when the lobe converts the colour to a spectrum.
    if (!colorInput.isNull()) {
        math::Rgbad const c = colorInput.asRgba(false, nullptr);
        color[0] = atMost1(c[0]);
        color[1] = atMost1(c[1]);
        color[2] = atMost1(c[2]);
    }
    if (!radiusInput.isNull()) {
        math::Rgbad const r = radiusInput.asRgba(false, nullptr);
        radius[0] = atMost1(r[0]);
        radius[1] = atMost1(r[1]);
        radius[2] = atMost1(r[2]);
    }
    float const g = anisotropyInput.isNull() ? 0.f : static_cast<float>(anisotropyInput.asReal(true, nullptr));
    // NaN lands on 0.
    anisotropy = g >= -0.999999f ? (g <= 0.999999f ? g : 0.999999f) : (g < 0.f ? -0.999999f : 0.f);
    // Taken from the clamped anisotropy, so that the albedo inversion and the anisotropy handed to
    // the path describe the same walk.
    meanCosine = Scattering::MeanCosine(anisotropy);
}

} // namespace tq::quelt
