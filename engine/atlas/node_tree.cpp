// The construction of a branch: its densities, weight, medium, flags and ray
// class from the material sample that continues a vertex.

#include "engine/atlas/node_tree.h"

#include "engine/atlas/bounce_budget.h"
#include "engine/sampling/random_manager.h"

#include <cmath>

namespace tq::quelt {

namespace {

// A single-lane branch carries the energy of all eight lanes in the one.
constexpr float kLaneCount = 8.f;

} // namespace

// Keeps the address of the vertex, and for a pass-through possibly that of its branch, so the
// vertex must stay in place while this branch is used. The probability must not be zero, since the
// weight is divided by it: a sample chosen with 0.25 counts four times.
NodeBranch::NodeBranch(NodeTree const& o, ControlBounces const& b, NestedBranch const* n,
                       MaterialSampleBPT const& sample, double c, float probability, RandomManager* random)
    : direction(sample.wi), cosine(c), origin(&o), nestedSource(n), bounces(b), smoothness(sample.smoothness),
      weightReverse(sample.weightReverse)
{
    causticState.distance = 0.0;
    causticState.state = CausticState::kStart;

    float const inverse = 1.f / probability;
    for (unsigned k = 0; k < 8; ++k)
        weight.v[k] = sample.weight.v[k] * inverse;

    if (n != nullptr) {
        nested = *n;
    } else {
        nested.material = o.material;
        nested.ior = sample.crossedIor;
        // Without a context, attenuation and scattering stay null, which means a clear medium.
        if (MaterialContext const* ctx = sample.context) {
            nested.attenuation = ctx->attenuation;
            nested.scattering = ctx->scattering;
            nested.anisotropy = ctx->anisotropy;
            nested.mediumKind = ctx->mediumKind;
        }
    }

    // The absolute value lets a pass-through, at -1, take the mirror case as well.
    if (std::fabs(smoothness) <= kSpecularSmoothness) {
        pdf = double(probability) * sample.pdf;
        pdfReverse = sample.pdfReverse;
    } else {
        pdf = probability;
        pdfReverse = 1.0;
    }

    flags = 0;
    if (sample.crossedIor == nullptr)
        flags |= branchNoMediumChange;
    if (sample.reserved != 0)
        flags |= branchFlagged;

    std::uint16_t const originFlags = o.branch.flags;
    // The origin's path was already cut to one lane, so the factor of eight is not applied again.
    if ((originFlags & branchSingleLane) != 0) {
        flags |= branchSingleLane;
    } else if (sample.wavelengthIndex != NodeBranch::kAllLanes && sample.wavelengthIndex < 8) {
        // A dispersive lobe followed one wavelength: the path carries only it.
        flags |= branchSingleLane;
        // Saved before the weight is cleared: a lane weight of 0.5 becomes 4 and the other seven
        // become 0.
        float const kept = weight.v[sample.wavelengthIndex] * kLaneCount;
        weight = SpecF{};
        weight.v[sample.wavelengthIndex] = kept;
    }

    // Once set, the flag is inherited by every later branch.
    if ((originFlags & branchScattering) != 0 || nested.scattering != nullptr)
        flags |= branchScattering;

    std::uint16_t const k = o.branch.rayClass();
    if (smoothness == kPassThrough) {
        flags |= k;
        // Links straight to the branch that left a real surface, so a run of pass-throughs needs
        // one step to resolve.
        passThroughOf = o.branch.passThroughOf != nullptr ? o.branch.passThroughOf : &o.branch;
        return;
    }
    passThroughOf = nullptr;
    std::uint16_t cls = k;
    // A diffuse class is final, and no random number is drawn for it.
    if (random != nullptr && k != rayDiffuse) {
        double const u = random->uniformDouble();
        if (u < double(bounce_budget::smoothShare(smoothness))) {
            // Only the first smooth bounce after the camera picks reflection or refraction; later
            // smooth ones keep that class.
            if (k == rayCamera)
                cls = sample.crossedIor != nullptr ? rayRefraction : rayReflection;
        } else {
            cls = rayDiffuse;
        }
    }
    flags |= cls;
}

} // namespace tq::quelt
