/*
 * Classifies an instance from its flags and materials, changing nothing. rayMaskOf turns the
 * verdict of stopsShadowRays into a class bit, while crossingsMatter decides independently whether
 * the surface needs consistent crossings. Both look at the instance first, then its own material,
 * then the per-element ones, and return at the first that decides.
 */
#include "engine/base/ray_masks.h"

#include "engine/base/instance.h"
#include "engine/base/material.h"

#include <limits>

namespace tq::quelt {

namespace {

bool materialStopsShadowRays(Material const* material) noexcept
{
    if (material == nullptr)
        return true;
    constexpr std::uint8_t passing = isEmitter | hasTransparency | trickyTransparency;
    return (material->flags & passing) == 0 && material->priority != std::numeric_limits<std::int32_t>::max();
}

bool materialCrossingsMatter(Material const* material) noexcept
{
    if (material == nullptr)
        return false;
    return (material->sides & (sideTransmits | sideDielectricSubstrate)) != 0 ||
           (material->flags & (hasTransparency | trickyTransparency)) != 0 || material->onDefineVolume();
}

} // namespace

bool stopsShadowRays(Instance const& instance) noexcept
{
    // Flags 0x160 can block; 0x1E0 cannot, since bit 0x80 must be clear.
    if (!canBlockShadows(instance.flags) || instance.emitterData != nullptr ||
        (instance.flags & (instanceBooleanRemove | instanceBooleanSubtract)) != 0)
        return false;
    if (!materialStopsShadowRays(instance.material))
        return false;
    // The mask covers the whole instance, so a single failing element material makes all of it
    // judged.
    for (Material const* material : instance.materialsPerElement)
        if (!materialStopsShadowRays(material))
            return false;
    return true;
}

std::uint32_t rayMaskOf(Instance const& instance) noexcept
{
    // Gives 0x3 for an opaque instance and 0x5 for a judged one.
    return rayMaskAll | (stopsShadowRays(instance) ? rayMaskOpaque : rayMaskJudged);
}

bool crossingsMatter(Instance const& instance) noexcept
{
    if ((instance.flags & (instanceBooleanRemove | instanceBooleanSubtract)) != 0)
        return true;
    if (materialCrossingsMatter(instance.material))
        return true;
    for (Material const* material : instance.materialsPerElement)
        if (materialCrossingsMatter(material))
            return true;
    return false;
}

} // namespace tq::quelt
