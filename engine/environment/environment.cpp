// The environment base: the sun record every environment carries, the sky
// states built from it and the sun disc of a clear sky.

#include "engine/environment/environment.h"

#include "engine/base/instance.h"
#include "engine/util/math_constants.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

constexpr double degreesToRadians = 0.017453292519943295;
// 1 / (the sun's default angular diameter in radians).
constexpr double inverseSunDiameter = 107.54806611329197;

// The sky states of all bins for the sun's elevation. A state depends on its
// bin only through the bin's albedo, and fitting one costs about 10^5
// instructions; the colour and image domes give all 256 bins one albedo. A bin
// whose albedo has the bits of the one before it takes a copy of that state,
// which is exactly the state the (deterministic) fit would give it.
template <class AlbedoOfBin>
void fillSkyStates(arhosek::SkyModelState* states, float sunCosTheta, float sunSizeRatio, double turbidity,
                   AlbedoOfBin albedoOfBin)
{
    float const elevation = std::max(0.f, static_cast<float>(halfPi) - std::acos(sunCosTheta));
    for (unsigned i = 0; i < skyStateCount; ++i) {
        double const albedo = albedoOfBin(i);
        if (i > 0 && std::bit_cast<std::uint64_t>(albedo) == std::bit_cast<std::uint64_t>(albedoOfBin(i - 1)))
            states[i] = states[i - 1];
        else
            arhosek::skymodelstate_alloc_init(states[i], elevation, turbidity, albedo, sunSizeRatio);
    }
}

} // namespace

Environment::Environment() = default;
Environment::~Environment() = default;

void Environment::onPrepare(SceneView const&) {}

bool Environment::onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitter)
{
    intersector = nullptr;
    emitter = nullptr;
    return false;
}

float Environment::onComputePdfAreaSampleDL(PdfEmitterDL const&, float2) const
{
    return -1.f;
}

void Environment::onComputeSunRadiance(SpecF& out, VectorizedData const&, float3, float) const
{
    out = specFilled(0.f);
}

void Environment::prepareSun(Instance const* sun)
{
    if (sun == nullptr) {
        sunIntersector = nullptr;
        sunEmitter = nullptr;
        sunInstance = nullptr;
        m_sunDisk = nullptr;
        return;
    }
    sunIntersector = sun->intersector;
    m_sunDisk = dynamic_cast<DiskSurface const*>(sun->intersector);
    sunEmitter = dynamic_cast<EmitterDirectional const*>(sun->material);
    sunInstance = sun;

    // The disc faces the scene along its local z axis: the z row of the
    // world-to-object transform.
    Matrix4d const& inverse = sun->inverseMatrix;
    double const dx = inverse.m[2][0];
    double const dy = inverse.m[2][1];
    double const dz = inverse.m[2][2];
    double const length = std::sqrt(dx * dx + dy * dy + dz * dz);
    double const scale = length > 0.0 ? 1.0 / length : 0.0;
    sunDirection = float3{static_cast<float>(-dx * scale), static_cast<float>(-dy * scale),
                          static_cast<float>(-dz * scale)};

    float const z = std::max(sunDirection.z, 0.f);
    if (z > 0.99999994f) {
        sunCosTheta = 1.f;
        sunSinTheta = 0.f;
        sunSinPhi = 1.f;
        sunCosPhi = 0.f;
    } else {
        float const s2 = 1.f - z * z;
        float s = 0.f;
        if (s2 >= 1.1754944e-38f) {
            float r = 1.f / std::sqrt(s2);
            r = r * (1.5f - 0.5f * s2 * r * r);
            s = s2 * r;
        }
        sunCosTheta = z;
        sunSinTheta = s;
        sunSinPhi = s > 0.f ? sunDirection.y / s : 0.f;
        sunCosPhi = s > 0.f ? sunDirection.x / s : 0.f;
    }

    sunMultiplier = sunEmitter != nullptr ? sunEmitter->multiplier : 1.f;
    double horizon = 0.0;
    if (sunEmitter != nullptr && !sunEmitter->node.isNull()) {
        quelt_sdk::Input const input = sunEmitter->node.findInput("horizon");
        if (!input.isNull())
            horizon = input.asReal(true, nullptr);
    }
    horizon = std::clamp(horizon, 0.0, 45.0);
    horizonExtension = static_cast<float>(std::cos(horizon * degreesToRadians) - 1.0);
    double const angularSize =
        sunEmitter != nullptr ? sunEmitter->computeAngularSizeLight() : sunAngularDiameterDegrees * degreesToRadians;
    sunSizeRatio = static_cast<float>(angularSize * inverseSunDiameter);
}

bool Environment::prepareSkyStates(double turbidity, double albedo)
{
    if (!skyStates.create(skyStateCount))
        return false;
    fillSkyStates(skyStates.data, sunCosTheta, sunSizeRatio, turbidity, [albedo](unsigned) { return albedo; });
    return true;
}

bool Environment::prepareSkyStates(double turbidity, double const* albedoPerBin)
{
    if (!skyStates.create(skyStateCount))
        return false;
    fillSkyStates(skyStates.data, sunCosTheta, sunSizeRatio, turbidity,
                  [albedoPerBin](unsigned i) { return albedoPerBin[i]; });
    return true;
}

void Environment::standardSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    if (dirToSun.z < 0.f || skyStates.size < skyStateCount) {
        out = specFilled(0.f);
        return;
    }
    float const c = std::clamp(
        std::min(sunDirection.z * dirToSun.z + sunDirection.y * dirToSun.y + sunDirection.x * dirToSun.x, 1.f), 0.f,
        1.f);
    float const gamma = std::acos(c);
    float const theta = std::acos(dirToSun.z > 0.99999994f ? 1.f : dirToSun.z);
    arhosek::skymodel_solar_radiance_full(skyStates.data, out.v, spectral.wavelength, spectral.index, theta, gamma);
    for (float& v : out.v)
        v *= scale;
}

} // namespace tq::quelt
