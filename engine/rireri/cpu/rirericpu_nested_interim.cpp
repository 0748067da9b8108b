// Stand-in for the nested-media bookkeeping of paths and shadow rays.
//
// Not done yet: media are not tracked. A path stays in the base medium for its
// whole life (index 1, no absorption, no scattering), a camera inside a volume
// starts outside it, every surface counts and its material uses its own far
// indices; shadow rays are not followed through media either (no surface is
// entered or left, no refractive crossing is weighted), and boolean instances
// do not cut other objects.

#include "engine/rireri/cpu/rirericpu_nested.h"

#include "engine/rireri/cpu/rirericpu_warps.h"

namespace tq::quelt::rireri::cpu {

void NestedMediums::addStarterMedium(Instance const*, VectorizedData const&) noexcept {}

bool NestedMediums::hit(EstimationWarp& slot) noexcept
{
    slot.interfaceMedium = nullptr;
    farIor = nullptr;
    return true;
}

void NestedMediums::updateAfterBtdf(Scene const&, EstimationWarp const&, MaterialContext const&) noexcept {}

void NestedMediumsDL::initialize(EvaluateContext&, EstimationWarp const&, MaterialContext const&) noexcept
{
    count = 1;
    current = 0;
    next = 0;
    farIor = nullptr;
}

bool NestedMediumsDL::hit(Instance const& i, Material const& m, Material const&) noexcept
{
    instance = &i;
    material = &m;
    farIor = nullptr;
    return true;
}

// Media are not entered: a surface that lets the shadow ray through keeps it
// in the medium it was in.
bool NestedMediumsDL::updateAfterBtdf(EvaluateContext&, VectorizedData const&, float3, float3, float, std::uint8_t,
                                      bool) noexcept
{
    return true;
}

bool NestedMediumsDL::hitBoolean(Instance const&) noexcept { return true; }

float NestedMediumsDL::getTrickyTransmittanceFactorDL(float3) const noexcept { return 1.f; }

} // namespace tq::quelt::rireri::cpu
