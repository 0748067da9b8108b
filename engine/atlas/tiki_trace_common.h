#pragma once

// What the camera-side and the light-side tracing share: the continuation of
// a path at a medium vertex and small reductions over a sample.

#include "engine/atlas/bounce_budget.h"
#include "engine/atlas/nested_dielectrics.h"
#include "engine/atlas/node_tree.h"
#include "engine/sampling/random_manager.h"

#include <algorithm>
#include <iterator>

namespace tq::quelt::tiki_trace {

// Samples of lower density end the path (1e-6 in single precision).
inline constexpr double kMinSampleDensity = 9.999999974752427e-07;
// A chromatic medium's lanes count no scattering up to this attenuation.
inline constexpr float kMinAttenuation = 1e-24f;

inline float largestWeight(SpecF const& w) noexcept
{
    return *std::max_element(std::begin(w.v), std::end(w.v));
}

// The chance that a chromatic medium's path goes on after scattering: its
// largest lane albedo, or 1 for other media and albedos of at least 1.
inline float scatteringContinuation(NestedBranch const& medium) noexcept
{
    if (medium.mediumKind != mediumRandomWalk || medium.attenuation == nullptr || medium.scattering == nullptr)
        return 1.f;
    float m = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        if (medium.attenuation->v[k] > kMinAttenuation)
            m = std::max(m, medium.scattering->v[k] / medium.attenuation->v[k]);
    return std::min(m, 1.f);
}

// The sample of a medium vertex's phase function for a direction and its
// density: both weights the medium's scattering, smoothness |g|.
inline MaterialSampleBPT mediumSample(NestedBranch const& medium, double3 const& direction, double pdf,
                                      MaterialContext const* context) noexcept
{
    MaterialSampleBPT s{};
    s.pdf = pdf;
    s.pdfReverse = pdf;
    s.weight = *medium.scattering;
    s.weightReverse = *medium.scattering;
    s.wi = direction;
    s.crossedIor = nullptr;
    s.smoothness = medium.anisotropy < 0.f ? -medium.anisotropy : medium.anisotropy;
    s.wavelengthIndex = NodeBranch::kAllLanes;
    s.reserved = 0;
    s.context = context;
    return s;
}

// Draws the uniform number r that decides whether the path goes on and
// puts it through the bounce budget of these counts: false when the budget
// ends the path, else r is left for the roulette.
inline bool survivesBudget(double& r, RandomManager& source, ControlBounces const& bounces, unsigned maxDiffuse,
                           unsigned maxGlossy)
{
    r = source.uniformDouble();
    return bounce_budget::survives(r, bounce_budget::endChance(bounces, maxDiffuse, maxGlossy));
}

// The medium the branch of sample s leaving h travels in: the current one,
// or after a transmission what the nesting rules choose (null: the one the
// sample enters). `first` is the medium of the tree's first segment.
inline NestedBranch const* mediumAfter(NestedDielectrics& nested, Vector<Instance*, true> const& instances,
                                       NestedBranch const& medium, NestedBranch const& first, NodeTree const& h,
                                       MaterialSampleBPT const& s)
{
    if (s.crossedIor == nullptr)
        return &medium;
    return nested.updateAfterBtdf(instances, medium, first, h.nestedDeferredIndex, h.instanceIndex, s.crossedIor);
}

} // namespace tq::quelt::tiki_trace
