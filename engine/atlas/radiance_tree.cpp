#include "engine/atlas/radiance_tree.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Smoothness up to kRoughClass counts a diffuse bounce, from kSmoothClass a
// glossy one; between them a bounce is split linearly between both.
constexpr float kGlossyScale = 5.0000005f;
constexpr float kGlossyOffset = 2.7500002f;
constexpr float kDiffuseOffset = 3.7500002f;

void countBounce(ControlBounces& b, float s) noexcept
{
    if (s < 0.f)
        return;
    if (s <= NodeBranch::kRoughClass) {
        b.diffuse += 1.f;
    } else if (s >= NodeBranch::kSmoothClass) {
        b.glossy += 1.f;
    } else {
        b.glossy += kGlossyScale * s - kGlossyOffset;
        b.diffuse += kDiffuseOffset - kGlossyScale * s;
    }
}

float excessOf(ControlBounces const& b, float maxDiffuse, float maxGlossy) noexcept
{
    float x = std::max(b.diffuse - maxDiffuse, 0.f);
    if (b.glossy - maxGlossy > 0.f)
        x += b.glossy - maxGlossy;
    return x;
}

} // namespace

RadianceTree::RadianceTree()
{
    iorVacuum = specFilled(1.f);

    emitterSample.pdf = 1.0;
    emitterSample.pdfReverse = 1.0;
    emitterSample.crossedIor = &iorVacuum;
    emitterSample.wavelengthIndex = NodeBranch::kAllLanes;
    emitterSample.context = &emitterContext;

    emitterContext.outerIor = &iorVacuum;
    emitterContext.innerIor = &iorVacuum;
    emitterContext.frameBlend = kUnblendedFrame;
    emitterContext.mediumKind = mediumNone;
}

float RadianceTree::computeControlBouncesWeight(RadianceNode const& vertex, ControlBounces bounces, float s,
                                                unsigned maxDiffuse, unsigned maxGlossy) const
{
    if (maxDiffuse == kNoBounceLimit && maxGlossy == kNoBounceLimit)
        return 1.f;
    auto const d = float(maxDiffuse);
    auto const g = float(maxGlossy);
    countBounce(bounces, s);
    float x = excessOf(bounces, d, g);
    if (x * x >= 1.f)
        return 0.f;
    // The bounces already on the path, back to the emitter; the emission
    // itself is none.
    NodeBranch const* b = &vertex.producingBranch();
    for (NodeTree const* o = b->origin; o != nullptr && o->kind != nodeEmitter; o = b->origin) {
        countBounce(bounces, b->smoothness);
        x = excessOf(bounces, d, g);
        if (x * x >= 1.f)
            return 0.f;
        b = &o->producingBranch();
    }
    return 1.f - x * x;
}

} // namespace tq::quelt
