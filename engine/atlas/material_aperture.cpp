#include "engine/atlas/material_aperture.h"

#include "engine/atlas/nested_dielectrics.h"

namespace tq::quelt {

bool MaterialAperture::initialize()
{
    flags |= noMediumBoundary;
    priority = NestedDielectrics::kWeakestPriority;
    // The camera root's context is the tree's own; this is its honest size
    // should anything carve one.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext));
    initializeCommon(node);
    return true;
}

bool MaterialAperture::onHit(MaterialContext& /*ctx*/, RandomManager& /*rng*/, float3 /*wo*/, float3 /*n*/,
                             SpecF const& /*outerIor*/, SpecF const* /*innerIor*/, unsigned /*wavelengthIndex*/,
                             bool /*lightPath*/) const
{
    return true;
}

void MaterialAperture::onSample(MaterialSamplesBPT& /*samples*/, MaterialContext const& /*ctx*/) const {}

void MaterialAperture::onEvaluate(MaterialEvaluateBPT& /*evaluate*/, double3 const& /*wi*/, double3 const& /*wo*/,
                                  MaterialContext const& /*ctx*/) const
{
}

} // namespace tq::quelt
