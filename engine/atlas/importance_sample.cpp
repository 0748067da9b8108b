// The candidate continuations of a camera-side vertex: a pass-through that
// the surface's opacity chooses, or the material's own sample, taken to
// world space and checked against the side of the surface it leaves by.

#include "engine/atlas/node_tree.h"

#include "engine/base/material.h"
#include "engine/sampling/random_manager.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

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

} // namespace

void ImportanceNode::sample(MaterialSamplesBPT& samples) const
{
    if (materialContext == nullptr || material == nullptr)
        return;
    MaterialContext const& ctx = *materialContext;
    float const opacity = ctx.opacity;
    if (opacity < 1.f && samples.randomManager != nullptr && samples.randomManager->uniformDouble() >= opacity) {
        MaterialSampleBPT* c = samples.append();
        if (c == nullptr)
            return;
        c->pdf = 1.0 - double(opacity);
        c->pdfReverse = c->pdf;
        c->weight = specFilled(1.f);
        c->weightReverse = specFilled(1.f);
        c->wi = branch.direction;
        c->crossedIor = ctx.outerIor;
        c->smoothness = NodeBranch::kPassThrough;
        c->wavelengthIndex = NodeBranch::kAllLanes;
        c->reserved = 0;
        c->context = &ctx;
        return;
    }

    std::uint32_t const first = samples.count;
    material->onSample(samples, ctx);
    double3 const facing = widen(facingNormal);
    for (std::uint32_t i = first; i < samples.count; ++i) {
        MaterialSampleBPT& c = samples.samples[i];
        if (!(c.pdf >= pdfEpsilon))
            continue;
        double3 world = branch.direction;
        if (c.smoothness != NodeBranch::kPassThrough) {
            MaterialContext const& own = c.context != nullptr ? *c.context : ctx;
            world = toWorld(own.frame, c.wi);
            double cosine = dot(world, facing);
            if (c.crossedIor != nullptr) {
                cosine = -cosine;
                if (own.mediumKind == mediumRandomWalk || own.mediumKind == mediumDielectric)
                    c.reserved = 1;
            }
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
        if (!carriesWeight(c)) {
            c.pdf = 0.0;
            continue;
        }
        c.wi = world;
        c.pdf *= opacity;
        c.pdfReverse *= opacity;
    }
}

} // namespace tq::quelt
