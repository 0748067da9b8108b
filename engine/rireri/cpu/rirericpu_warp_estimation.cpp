// How a path shares an emitter's light between direct-light sampling and
// scattering. Below smoothness 0.73 direct lighting alone counts an emitter
// (it is the better estimator on rough lobes); from 0.995 on the scattered
// ray alone does (a near-mirror cannot be sampled toward a light); in
// between the share moves linearly, and the two estimators' weights add up
// to one so the sum stays unbiased.

#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/util/logdev.h"

#include <bit>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

// The thresholds as the float bit patterns the weights were fitted with;
// 0.4 is one unit below the nearest float of 0.4.
float constant(std::uint32_t bits) noexcept
{
    return std::bit_cast<float>(bits);
}

constexpr float kSplitLow = 0.73f;
constexpr float kSplitHigh = 0.995f;
// 1 / 0.265 and its offsets: the scattering probability (s − 0.73) / 0.265
// and the direct-light weight (0.995 − s) / 0.265.
constexpr float kSplitSlope = 3.773585f;
constexpr float kScatterOffset = 2.754717f;
constexpr float kDirectOffset = 3.754717f;

} // namespace

void EstimationWarp::updateTypeIllumination(float sampleSmoothness, std::uint32_t sampleLobe) noexcept
{
    if (sampleSmoothness == -1.f)
        return;
    float const s = std::fabs(sampleSmoothness);
    std::uint16_t const split = sampleLobe != 0 ? typeSplitLobe : typeSplit;
    std::uint16_t type = typeFull;
    if (typeIllumination() != typeFull && s > kSplitLow) {
        if (s >= kSplitHigh) {
            type = split;
        } else {
            float const u = sampler.uniformFloat();
            float const p = s * kSplitSlope - kScatterOffset;
            if (p > u)
                type = split;
        }
    }
    flags = static_cast<std::uint16_t>((flags & ~flagTypeIllumination) | type);
}

float EstimationWarp::weightIlluminationContributionDL(Emitter const& e, MaterialContribution const& mc) const noexcept
{
    return weightIlluminationContributionDL(e.lightFlags, mc.smoothness);
}

float EstimationWarp::weightIlluminationContributionDL(std::uint16_t emitterFlags,
                                                       float contributionSmoothness) const noexcept
{
    if ((emitterFlags & (emitterAcceptsSplit | emitterAcceptsSplitLobe)) == 0)
        return 1.f;
    std::uint16_t type = typeIllumination();
    if (type == typeFull)
        return 1.f;
    float const s = contributionSmoothness;
    if (s <= kSplitLow)
        return 1.f;
    if (type == typeCameraRay) {
        // Direct light is only sampled after a scattering event has set the
        // type; a camera-ray type here is a slip of the stage order.
        recordRuntimeAssert("direct-light weight asked for a path without a scattering event");
        type = typeSplitLobe;
    }
    if (type == typeSplit && !(emitterFlags & emitterAcceptsSplit))
        return 1.f;
    if (type == typeSplitLobe && !(emitterFlags & emitterAcceptsSplitLobe))
        return 1.f;
    if (s >= kSplitHigh)
        return 0.f;
    return s * -kSplitSlope + kDirectOffset;
}

float EstimationWarp::chanceScatteringSees(Flags instanceFlags, float contributionSmoothness,
                                           bool crossing) const noexcept
{
    // The switches the hit stage asks a ray of each type for.
    bool const indirect = (instanceFlags & instanceVisibleToIndirect) != 0;
    float const s = std::fabs(contributionSmoothness);
    if (typeIllumination() == typeFull || !(s > kSplitLow))
        return indirect ? 1.f : 0.f;
    bool const split = (instanceFlags & (crossing ? instanceVisibleInRefraction : instanceVisibleInReflection)) != 0;
    if (s >= kSplitHigh || split == indirect)
        return split ? 1.f : 0.f;
    // Over the band the ray takes the split type with the probability
    // updateTypeIllumination draws it with.
    float const p = s * kSplitSlope - kScatterOffset;
    return split ? p : 1.f - p;
}

float3 EstimationWarp::computeContributionSmoothnessBased(float3 c, float smoothness,
                                                          float maxLuminance) const noexcept
{
    float const s = smoothness;
    if (s <= constant(0x3ECCCCCCu) || s >= constant(0x3F7851ECu))
        return c;
    // k is the smooth share: 1 at 0.4 falling to 0 at 0.73, then rising as
    // t² from 0.93 to 0.97. Only the rough rest is clamped, so that fireflies
    // from rough bounces go without dimming mirror-like highlights.
    float k;
    if (s < constant(0x3F3AE148u)) {
        k = s * constant(0xC041F07Au) + constant(0x400D9364u);
    } else {
        float t = s * constant(0x41C7FFF9u) + constant(0xC1B9FFFAu);
        t = t < 0.f ? 0.f : t > 1.f ? 1.f : t;
        k = t * t;
    }
    float3 const a{k * c.x, k * c.y, k * c.z};
    float const r = 1.f - k;
    float3 b{r * c.x, r * c.y, r * c.z};
    if (b.y > maxLuminance) {
        float const scale = maxLuminance / b.y;
        b = {b.x * scale, b.y * scale, b.z * scale};
    }
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

void EstimationWarp::applyDispersionIfNeeded(std::uint8_t sampleWavelength, float (&sampleSpectral)[8],
                                             float detailWeight) noexcept
{
    if (sampleWavelength == 255 || (flags & flagDispersionApplied) || detailWeight < 1e-9f)
        return;
    if (detailWeight < 1.f) {
        float const u = sampler.uniformFloat();
        if (!(u <= detailWeight))
            return;
    }
    flags |= flagDispersionApplied;
    // The hero lane carries all eight lanes' share of the estimate.
    float const hero = sampleSpectral[sampleWavelength & 7] * 8.f;
    for (float& lane : sampleSpectral)
        lane = 0.f;
    sampleSpectral[sampleWavelength & 7] = hero;
}

} // namespace tq::quelt::rireri::cpu
