/*
 * Lets light cross a surface unchanged: a hit records the index on either side, sampling continues
 * straight on at full weight, and evaluation adds nothing. The sample takes its crossed index from
 * the context, so onHit must have filled that context first. Construction already runs initialize,
 * while onPrepare only sets the prepared flag.
 */
#include "engine/materials/material_boolean.h"

#include <limits>
#include <utility>

namespace tq::quelt {

MaterialBoolean::MaterialBoolean(quelt_sdk::Node node_) : Material(std::move(node_))
{
    readsCompensationTables = false;
    initialize();
}

bool MaterialBoolean::initialize()
{
    // Must come first: it resets opacity and flags, and may set a priority within ±1000000, which
    // the next assignment replaces with -2147483647.
    initializeCommon(node);
    // One above the lowest: only lights rank below it.
    priority = std::numeric_limits<std::int32_t>::min() + 1;
    lowestSmoothness = highestSmoothness = 1.f;
    flags = static_cast<std::uint8_t>((flags | hasTransparency) & ~trickyTransparency);
    lobeCount = 1;
    // Reserves room for Data directly behind the context, where dataOf looks for it.
    contextSize = static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(Data));
    return true;
}

void MaterialBoolean::onPrepare()
{
    flags |= prepared;
}

bool MaterialBoolean::onHit(MaterialContext& ctx, RandomManager& rng, float3 wo, float3 n, SpecF const& outerIor,
                            SpecF const* innerIor, unsigned wavelengthIndex, bool lightPath) const
{
    bool const hit = Material::onHit(ctx, rng, wo, n, outerIor, innerIor, wavelengthIndex, lightPath);
    if (!hit)
        return false;
    ctx.outerIor = &outerIor;
    if (innerIor != nullptr) {
        ctx.innerIor = innerIor;
    } else {
        Data* own = dataOf(ctx);
        // Copied into the context's own storage, so innerIor stays valid as long as the context
        // does; outerIor still points at the caller's object.
        own->ownIor = outerIor;
        ctx.innerIor = &own->ownIor;
        ctx.attenuation = nullptr;
        ctx.scattering = nullptr;
    }
    return true;
}

float MaterialBoolean::onComputeSurfaceTransparency(SpecF& t, float, EvaluateContext&, VectorizedData const&,
                                                    SpecF const&, SpecF const*, std::uint8_t) const
{
    t = specFilled(1.f);
    return 0.f;
}

void MaterialBoolean::onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const
{
    MaterialSampleBPT* s = samples.append();
    if (s == nullptr)
        return;
    s->pdf = 1.0;
    s->pdfReverse = 1.0;
    s->weight = specFilled(1.f);
    s->weightReverse = specFilled(1.f);
    // Straight on: a woLocal of (0, 0.6, 0.8) gives (0, -0.6, -0.8).
    s->wi = double3{-double(ctx.woLocal.x), -double(ctx.woLocal.y), -double(ctx.woLocal.z)};
    s->crossedIor = ctx.innerIor;
    s->smoothness = -1.f;
    s->wavelengthIndex = 0xff;
    s->reserved = 0;
    s->context = &ctx;
}

// Leaves the result untouched, since light passes only along the single direction onSample
// produces.
void MaterialBoolean::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

void MaterialBoolean::onSample(MaterialSample& sample, RandomManager&, MaterialContext const& ctx) const
{
    samplePassThrough(sample, ctx);
}

void MaterialBoolean::onEvaluate(MaterialEvaluate&, MaterialContext const&, float3, float3) const {}

} // namespace tq::quelt
