/*
 * Prepares the emitter root's sample and context, and weighs a light path against its bounce
 * limits. The weighing follows producing branches from a vertex back to the emitter, adding up
 * their smoothness on the way.
 */
#include "engine/atlas/radiance_tree.h"

#include "engine/atlas/bounce_budget.h"

#include <algorithm>

namespace tq::quelt {


RadianceTree::RadianceTree()
{
    iorVacuum = specFilled(1.f);

    emitterSample.pdf = 1.0;
    emitterSample.pdfReverse = 1.0;
    // These pointers refer to the tree's own members, so they hold only while the tree stays at
    // its address.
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
    bounce_budget::add(bounces, s);
    float x = bounce_budget::excess(bounces, d, g);
    // One whole bounce over already gives 0, which spares the walk.
    if (x * x >= 1.f)
        return 0.f;
    // The bounces already on the path, back to the emitter; the emission
    // itself is none.
    NodeBranch const* b = &vertex.producingBranch();
    for (NodeTree const* o = b->origin; o != nullptr && o->kind != nodeEmitter; o = b->origin) {
        bounce_budget::add(bounces, b->smoothness);
        x = bounce_budget::excess(bounces, d, g);
        if (x * x >= 1.f)
            return 0.f;
        b = &o->producingBranch();
    }
    // An excess of 0.5 leaves a weight of 0.75.
    return 1.f - x * x;
}

} // namespace tq::quelt
