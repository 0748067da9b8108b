// The candidate continuations of a path vertex: a pass-through that the
// surface's opacity chooses, or the material's own sample, taken to world
// space and checked against the side of the surface it leaves by. The camera
// side mirrors smooth samples that shading normals sent below the surface;
// the light side drops them and corrects the rest for the shading normal.

#include "engine/atlas/node_tree.h"

#include "engine/base/material.h"
#include "engine/sampling/random_manager.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tq::quelt {

namespace {

// Beyond this roughness (1 - smoothness) a sample that shading normals sent
// below the surface is dropped; smoother ones are mirrored back up.
constexpr float kMirrorRoughness = 0.45f;
// From this smoothness on a mirrored sample keeps its full weight; below it
// the weight ramps down linearly to nothing at the mirror limit.
constexpr float kFullMirror = 0.85f;
constexpr float kMirrorRampScale = 3.3333335f;
constexpr float kMirrorRampOffset = 1.8333335f;

double3 toWorld(TangentFrame const& f, double3 const& l) noexcept
{
    return widen(f.tangent) * l.x + widen(f.bitangent) * l.y + widen(f.normal) * l.z;
}

bool carriesWeight(MaterialSampleBPT const& c) noexcept
{
    float forward = 0.f;
    float reverse = 0.f;
    for (unsigned k = 0; k < 8; ++k) {
        forward += c.weight.v[k];
        reverse += c.weightReverse.v[k];
    }
    return forward >= pdfEpsilon && reverse >= pdfEpsilon;
}

// The pass-through candidate when the opacity chooses it; true when it did.
bool choosePassThrough(MaterialSamplesBPT& samples, MaterialContext const& ctx, double3 const& direction)
{
    float const opacity = ctx.opacity;
    if (!(opacity < 1.f) || samples.randomManager == nullptr || samples.randomManager->uniformDouble() < opacity)
        return false;
    MaterialSampleBPT* c = samples.append();
    if (c == nullptr)
        return true;
    c->pdf = 1.0 - double(opacity);
    c->pdfReverse = c->pdf;
    c->weight = specFilled(1.f);
    c->weightReverse = specFilled(1.f);
    c->wi = direction;
    c->crossedIor = ctx.outerIor;
    c->smoothness = NodeBranch::kPassThrough;
    c->wavelengthIndex = NodeBranch::kAllLanes;
    c->reserved = 0;
    c->context = &ctx;
    return true;
}

// The candidate's direction in world space and its cosine with the side it
// leaves by (the facing side, or the back for a transmission); marks
// transmissions into random-walk and dielectric interiors.
double leavingCosine(MaterialSampleBPT& c, MaterialContext const& ctx, double3 const& facing, double3& world)
{
    MaterialContext const& own = c.context != nullptr ? *c.context : ctx;
    world = toWorld(own.frame, c.wi);
    double cosine = dot(world, facing);
    if (c.crossedIor != nullptr) {
        cosine = -cosine;
        if (own.mediumKind == mediumRandomWalk || own.mediumKind == mediumDielectric)
            c.reserved = 1;
    }
    return cosine;
}

// Keeps an accepted candidate that carries weight both ways: its world
// direction, its densities scaled by the opacity.
void keep(MaterialSampleBPT& c, double3 const& world, float opacity)
{
    if (!carriesWeight(c)) {
        c.pdf = 0.0;
        return;
    }
    c.wi = world;
    c.pdf *= opacity;
    c.pdfReverse *= opacity;
}

// The material's candidates of a vertex after the pass-through choice: the
// index of the first, or none when the vertex has no material or passed
// through.
std::optional<std::uint32_t> drawCandidates(MaterialSamplesBPT& samples, Material const* material,
                                            MaterialContext const* ctx, double3 const& direction)
{
    if (ctx == nullptr || material == nullptr || choosePassThrough(samples, *ctx, direction))
        return std::nullopt;
    std::uint32_t const first = samples.count;
    material->onSample(samples, *ctx);
    return first;
}

// Light transport through a shading normal is not symmetric: the
// candidate's weight is corrected by this factor, within these bounds.
constexpr float kMinShadingCorrection = 0.015625f;
constexpr float kMaxShadingCorrection = 64.f;

} // namespace

void ImportanceNode::sample(MaterialSamplesBPT& samples) const
{
    std::optional<std::uint32_t> const drawn = drawCandidates(samples, material, materialContext, branch.direction);
    if (!drawn)
        return;
    MaterialContext const& ctx = *materialContext;
    float const opacity = ctx.opacity;
    std::uint32_t const first = *drawn;
    double3 const facing = widen(facingNormal);
    for (std::uint32_t i = first; i < samples.count; ++i) {
        MaterialSampleBPT& c = samples.samples[i];
        if (!(c.pdf >= pdfEpsilon))
            continue;
        double3 world = branch.direction;
        if (c.smoothness != NodeBranch::kPassThrough) {
            double const cosine = leavingCosine(c, ctx, facing, world);
            if (cosine < cosineEpsilon) {
                if (cosine > -double(cosineEpsilon) || 1.f - c.smoothness > kMirrorRoughness) {
                    c.pdf = 0.0;
                    continue;
                }
                // The shading normal sent a smooth sample below the surface:
                // mirror it back about the facing normal.
                double3 const mirrored = world - facing * (2.0 * dot(world, facing));
                double3 const shading = widen(ctx.frame.normal);
                if (dot(mirrored, shading) < cosineEpsilon || dot(shading, facing) < cosineEpsilon) {
                    c.pdf = 0.0;
                    continue;
                }
                float const f = c.smoothness >= kFullMirror ? 1.f : c.smoothness * kMirrorRampScale - kMirrorRampOffset;
                for (float& w : c.weight.v)
                    w *= f;
                c.reserved = 1;
                world = mirrored;
            }
        }
        keep(c, world, opacity);
    }
}

void RadianceNode::sample(MaterialSamplesBPT& samples) const
{
    std::optional<std::uint32_t> const drawn = drawCandidates(samples, material, materialContext, branch.direction);
    if (!drawn)
        return;
    MaterialContext const& ctx = *materialContext;
    float const opacity = ctx.opacity;
    std::uint32_t const first = *drawn;
    double3 const facing = widen(facingNormal);
    double3 const geometric = widen(geometricNormal);
    double3 const& wi = branch.direction;
    for (std::uint32_t i = first; i < samples.count; ++i) {
        MaterialSampleBPT& c = samples.samples[i];
        if (!(c.pdf >= pdfEpsilon))
            continue;
        double3 world = branch.direction;
        if (c.smoothness != NodeBranch::kPassThrough) {
            double const cosine = leavingCosine(c, ctx, facing, world);
            if (cosine < cosineEpsilon) {
                c.pdf = 0.0;
                continue;
            }
            double3 const shading = widen(ctx.frame.normal);
            double const below = std::fabs(dot(world, shading) * -dot(geometric, wi));
            float f = kMaxShadingCorrection;
            if (below >= double(cosineEpsilon))
                f = std::clamp(float(std::fabs(dot(wi, shading)) * cosine / below), kMinShadingCorrection,
                               kMaxShadingCorrection);
            for (float& w : c.weight.v)
                w *= f;
        }
        keep(c, world, opacity);
    }
}

} // namespace tq::quelt
