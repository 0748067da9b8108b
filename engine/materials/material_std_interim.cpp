// Stand-in for the standard material's scattering in the path tracer. The
// material builds its lobes, answers its hits and its straight-pass and
// medium queries, but does not yet draw the random parts of a hit, sample a
// direction, evaluate a pair of directions or report an albedo: it answers
// those as the material interface does by default (no sample, no
// contribution), so its surfaces render black. It says so once per render.

#include "engine/materials/material_std.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

void MaterialStd::noteMissingWork() const
{
    static LogOnce notice;
    notice.warning("Material '%s' renders black: %s materials are not sampled or evaluated yet.", node.name().buf(),
                   node.type().buf());
}

void MaterialStd::onExtendedImpact(MaterialContext& ctx, RandomManager& rng) const
{
    Material::onExtendedImpact(ctx, rng);
}

void MaterialStd::onSample(MaterialSample& sample, RandomManager& rng, MaterialContext const& ctx) const
{
    Material::onSample(sample, rng, ctx);
}

void MaterialStd::onEvaluate(MaterialEvaluate& evaluate, MaterialContext const& ctx, float3 wi, float3 ng) const
{
    Material::onEvaluate(evaluate, ctx, wi, ng);
}

bool MaterialStd::onAlbedo(SpecF& albedo, MaterialContext const& ctx) const
{
    return Material::onAlbedo(albedo, ctx);
}

} // namespace tq::quelt
