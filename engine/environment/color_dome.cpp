// The colour dome: a horizon and a zenith colour blended by elevation, scaled
// so that a white dome has exactly the node's luminance.

#include "engine/environment/environment.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::quelt {

namespace {

float3 colourOf(quelt_sdk::Node const& node, char const* name)
{
    math::Rgbad const c = node.findInput(name).asRgba(true, nullptr);
    return float3{static_cast<float>(std::min(c[0], 1.0)), static_cast<float>(std::min(c[1], 1.0)),
                  static_cast<float>(std::min(c[2], 1.0))};
}

} // namespace

ColorDome::ColorDome() = default;

void ColorDome::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    float luminance = 0.f;
    float multiplier = 1.f;
    float3 horizon{0.f, 0.f, 0.f};
    float3 zenith{0.f, 0.f, 0.f};
    float altitude = 45.f;
    bool lowerHalfDark = false;
    if (!node.isNull() && node.type() == String("colorDome")) {
        luminance = static_cast<float>(node.findInput("luminance").asReal(true, nullptr));
        multiplier = static_cast<float>(node.findInput("multiplier").asReal(true, nullptr));
        horizon = colourOf(node, "horizon");
        zenith = colourOf(node, "zenith");
        altitude = static_cast<float>(node.findInput("altitude").asReal(true, nullptr));
        lowerHalfDark = node.findInput("hemispherical").asBool(true, nullptr);
    }
    domeLuminance = luminance * multiplier;
    altitudeFraction = std::clamp(altitude * (1.f / 90.f), 1e-5f, 0.99999f);
    blendExponent = -0.6931472f / std::log(altitudeFraction);
    hemispherical = lowerHalfDark;
    whiteLuminance = static_cast<float>(whiteEmissionReference().luminous);
    if (whiteLuminance > 1e-16f) {
        float const s = domeLuminance / whiteLuminance;
        horizonRadiance = scale(horizon, s);
        zenithRadiance = scale(zenith, s);
    } else {
        horizonRadiance = horizon;
        zenithRadiance = zenith;
    }
}

bool ColorDome::onIsUnidirectional() const
{
    return true;
}

void ColorDome::onPrepare(SceneView const&)
{
    prepareSkyStates(3.0, 0.2);
}

std::uint32_t ColorDome::onRadianceByHit(SpecF& out, VectorizedData const& spectral, float3 dir, float2,
                                         EnumTypeIllumination) const
{
    // Every escaping ray of a scene without a dome lands here. With both
    // colours exactly black every lane below is exactly 0 whatever the
    // direction, so the elevation is not worked out.
    auto const black = [](float3 c) { return c.x == 0.f && c.y == 0.f && c.z == 0.f; };
    if ((hemispherical && dir.z < 0.f) || (black(zenithRadiance) && black(horizonRadiance))) {
        out = specFilled(0.f);
        return noTexel;
    }
    // The elevation of the direction; the lower half mirrors the upper one.
    float const elevation = 1.5707964f - std::acos(std::min(std::fabs(dir.z), 1.f));
    float const x = std::clamp(elevation * 0.6366198f, 0.f, 1.f);
    float const t = std::clamp(std::pow(x, blendExponent), 0.f, 1.f);
    for (int i = 0; i < 8; ++i) {
        float const r = spectral.emissionRed[i];
        float const g = spectral.emissionGreen[i];
        float const b = spectral.emissionBlue[i];
        float const zenith = std::max(0.f, zenithRadiance.x * r + zenithRadiance.y * g + zenithRadiance.z * b);
        float const horizon = std::max(0.f, horizonRadiance.x * r + horizonRadiance.y * g + horizonRadiance.z * b);
        out[i] = t * zenith + (1.f - t) * horizon;
    }
    return noTexel;
}

void ColorDome::onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    standardSunRadiance(out, spectral, dirToSun, scale);
}

} // namespace tq::quelt
