// The sky dome: the analytic daylight sky per wavelength, scaled by the sun's
// multiplier and dimmed as the sun sinks below the horizon, with four ways
// of filling the lower half of the sphere.

#include "engine/environment/environment.h"

#include "engine/colour/colour_conversion.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

constexpr double defaultTurbidity = 3.0;
constexpr double defaultAlbedo = 0.2;
constexpr double minTurbidity = 1.0;
constexpr double maxTurbidity = 10.0;
// The band above the horizon that the "ground" and "extend" modes take from
// the sky at this height, so that the horizon's bright rim fades smoothly
// into the lower half.
constexpr float horizonBand = 0.025f;
// The deepest darkening below the horizon: 1 - this is the darkest factor.
constexpr float maxDepth = 0.99f;
// "ground" keeps a floor of a quarter of the horizon's light.
constexpr float groundFloor = 0.25f;
// Past the horizon the sky fades with (1 + sun z)^32: a sun just below the
// horizon still lights the sky as twilight, one well below leaves it black.
constexpr int twilightExponent = 32;
constexpr float largestBelowOne = 0.99999994f;
// Spectral grid of the ground albedo: the bins of the sky states.
constexpr double gridMin = 380.0;
constexpr double gridMax = 725.0;
// Rec. 709 luminance weights of linear RGB.
constexpr float lumaR = 0.2126f;
constexpr float lumaG = 0.7152f;
constexpr float lumaB = 0.0722f;

float power4(float x) noexcept
{
    float const x2 = x * x;
    return x2 * x2;
}

// (1 + z)^32 for a sun below the horizon, by five squarings.
double twilight(float sunZ) noexcept
{
    double f = 1.0 + double(sunZ);
    for (int e = 1; e < twilightExponent; e *= 2)
        f *= f;
    return f;
}

std::uint32_t lowerDomeFromText(String const& text) noexcept
{
    if (text.compareNoCase(String("ground")) == 0)
        return HosekSky::lowerGround;
    if (text.compareNoCase(String("extend")) == 0)
        return HosekSky::lowerExtend;
    if (text.compareNoCase(String("reflect")) == 0)
        return HosekSky::lowerReflect;
    return HosekSky::lowerBlack;
}

} // namespace

HosekSky::HosekSky() = default;

bool HosekSky::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    Rgb albedo{float(defaultAlbedo), float(defaultAlbedo), float(defaultAlbedo)};
    turbidity = float(defaultTurbidity);
    if (!node.isNull() && node.isTypeOf(String("skyDome"))) {
        turbidity = static_cast<float>(
            std::clamp(node.findInput("turbidity").asReal(true, nullptr), minTurbidity, maxTurbidity));
        math::Rgbad const c = node.findInput("groundAlbedo").asRgba(true, nullptr);
        albedo = Rgb{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                     static_cast<float>(std::min(c[2], 1.0))};
    }
    lowerDome = lowerBlack;
    if (!node.isNull())
        lowerDome = lowerDomeFromText(node.findInput("lowerDome").asString(false, nullptr));
    if (groundAlbedo.create(skyStateCount, gridMin, gridMax))
        ColorConversion::ReflectanceRgbToUniformSpectrum_1964(groundAlbedo, albedo);
    return true;
}

bool HosekSky::onIsUnidirectional() const
{
    return true;
}

void HosekSky::onPrepare(SceneView const&)
{
    if (groundAlbedo.count() == skyStateCount)
        prepareSkyStates(turbidity, groundAlbedo.values.data);
    else
        prepareSkyStates(turbidity, defaultAlbedo);
}

std::uint32_t HosekSky::onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2,
                                        EnumTypeIllumination) const
{
    float const z = dir.z;
    bool const band = z < horizonBand && (lowerDome == lowerGround || lowerDome == lowerExtend);
    if (skyStates.size < skyStateCount || (z < 0.f && !band && lowerDome != lowerReflect)) {
        out = specFilled(0.f);
        return noTexel;
    }

    double s = sunMultiplier;
    float zs = z; // for the angle to the sun
    float zt = z; // for the view angle
    if (band) {
        float const d = std::min(horizonBand - z, maxDepth);
        float const k = (1.f - d) * (1.f - d);
        s *= lowerDome == lowerGround ? double(k * (1.f - groundFloor) + groundFloor) : double(k);
        zs = zt = horizonBand;
    } else if (z < 0.f) {
        // The mirror image of the sky above.
        zs = zt = -z;
    }
    if (zt > largestBelowOne)
        zt = 1.f;
    double const theta = std::acos(zt);
    float const c = std::clamp(zs * sunDirection.z + dir.y * sunDirection.y + dir.x * sunDirection.x, 0.f, 1.f);
    double const gamma = std::acos(c);
    if (sunDirection.z < 0.f)
        s *= twilight(sunDirection.z);

    double lanes[8];
    arhosek::skymodel_radiance_lanes(skyStates.data, lanes, spectral.wavelength, spectral.index, theta, gamma);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<float>(lanes[i] * s);

    if (band) {
        // Near and below the horizon the colour gives way to its own grey.
        Xyz xyz{0.f, 0.f, 0.f};
        for (int i = 0; i < 8; ++i) {
            xyz.x += out[i] * spectral.cieX[i];
            xyz.y += out[i] * spectral.cieY[i];
            xyz.z += out[i] * spectral.cieZ[i];
        }
        Rgb const rgb = ColorConversion::XyzToRgb(xyz);
        float const luma = lumaR * rgb.r + lumaG * rgb.g + lumaB * rgb.b;
        float const f = lowerDome == lowerGround
                            ? power4(1.f - std::min(horizonBand - z, maxDepth)) * (1.f - groundFloor) + groundFloor
                            : power4(z + (1.f - horizonBand));
        for (int i = 0; i < 8; ++i)
            out[i] = f * out[i] + (1.f - f) * luma * spectral.emissionWhite[i];
    }
    return noTexel;
}

void HosekSky::onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    float z = dirToSun.z;
    if (skyStates.size < skyStateCount || (z < 0.f && lowerDome == lowerBlack)) {
        out = specFilled(0.f);
        return;
    }
    if (z < 0.f)
        z = 0.f;
    float const zView = z > largestBelowOne ? 1.f : z;
    double const theta = std::acos(std::max(zView, 0.001f));
    double const gamma = std::acos(
        std::clamp(z * sunDirection.z + dirToSun.y * sunDirection.y + dirToSun.x * sunDirection.x, 0.f, 1.f));
    double s = scale;
    if (sunDirection.z < 0.f)
        s *= twilight(sunDirection.z);
    arhosek::skymodel_solar_radiance_full(skyStates.data, out.v, spectral.wavelength, spectral.index, theta, gamma);
    for (float& v : out.v)
        v = static_cast<float>(v * s);
}

} // namespace tq::quelt
