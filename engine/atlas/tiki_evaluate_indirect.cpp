// The join of a camera-side vertex and a light-side vertex: every pair of
// the two ends' evaluation entries, each with its bounce budget, caustic-path
// weight, multiple-importance weight and shading-normal ratio, and the
// transmittance of the medium the segment runs through.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_contribution.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/base/emitter.h"
#include "engine/base/material.h"
#include "engine/materials/material_math.h"
#include "engine/base/scene_view.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

using namespace tiki_contribution;

// Light-side ends on paths at least this smooth are caustics the photons of
// a gathering vertex carry already.
constexpr float kGatheredSmoothness = 0.85f;
// Segments shorter than this carry no attenuation.
constexpr double kMinSegment = 1e-12;

// The transmittance of a segment of `distance` through extinction sigma.
// Very short segments in a scattering medium between two surfaces take
// their absorption over the same effective length as the tracing, so thin
// coloured films still tint.
void segmentTransmittance(SpecF& T, SpecF const& sigma, SpecF const* scattering, double distance,
                          bool shortForm) noexcept
{
    if (shortForm) {
        SolverTree<NodeTree>::shortSegmentTransmittance(T, sigma, scattering, float(distance));
        return;
    }
    if (!(std::fabs(distance) >= kMinSegment)) {
        T = specFilled(1.f);
        return;
    }
    auto const length = float(distance);
    SpecF x;
    for (unsigned k = 0; k < 8; ++k)
        x.v[k] = -length * sigma.v[k];
    expClamped(T, x);
}

} // namespace

bool Tiki::evaluateIndirectConnection(SpecF& L, TikiThread& thread, ImportanceNode const& vi,
                                      RadianceNode const& vr, bool gathered) const
{
    L = SpecF{};
    if (scene == nullptr || spectralTable.size == 0)
        return false;
    if (std::uint32_t(vi.depth) + std::uint32_t(vr.depth) > maxPathDepth)
        return false;
    if (uniqueUnion && (depthImportanceContribution != vi.depth || depthRadianceContribution != vr.depth))
        return false;
    TreeConnection& c = thread.connection;
    if (!c.connectIndirect(vi, vr))
        return false;
    c.evaluateIndirect();
    if (!anyEntryDense(c.evaluationA) || !anyEntryDense(c.evaluationB))
        return false;
    // The shadow ray first: it costs less than the weights of every pair of
    // entries, and most connections between the trees are blocked. Neither
    // reads what the other computes, and an entry pair only contributes when
    // both densities pass, so the answer is the same in either order.
    if (!c.checkVisibility(thread.visibilityPath, spectralTable[iterations % spectralTable.size],
                           scene->spacePartition, scene->instances, &thread.importanceTree))
        return false;

    bool const mediumR = vr.kind == nodeMedium;
    bool const mediumI = vi.kind == nodeMedium;
    float const cosIn = mediumR ? 1.f : std::fabs(float(dot(widen(vr.geometricNormal), vr.branch.direction)));
    RadianceTree const& light = thread.radianceTree;
    Material const* rootMaterial = light.nodes.data[0].material;
    Emitter const* E = rootMaterial != nullptr && (rootMaterial->flags & isEmitter) != 0
                           ? static_cast<Emitter const*>(rootMaterial)
                           : nullptr;
    std::uint16_t const lightFlags = E != nullptr ? E->lightFlags : 0;
    bool const factors = (lightFlags & weightedContribution) != 0 && vr.depth == kFirstLightBounce;
    NestedBranch const& medium = vertex_generation::travelledMedium(vi.branch);
    NestedBranch const& outside = thread.importanceTree.nodes.data[1].branch.nested;

    SpecF C{};
    float mMax = 0.f;
    bool contributed = false;
    for (std::uint32_t i = 0; i < c.evaluationA.count; ++i) {
        MaterialContributionBPT const& a = c.evaluationA.contributions[i];
        if (!(a.pdf >= kMinEntryDensity))
            continue;
        ControlBounces bi = vi.branch.bounces;
        bounce_budget::add(bi, a.smoothness);

        SpecF const* sigma = medium.attenuation;
        SpecF const* scattering = medium.scattering;
        // Leaving vi through its back into another interior: the segment
        // runs in the medium beyond that the nesting rules choose.
        if (c.cosineA < 0.0 && a.context != nullptr && vi.branch.nested.ior != a.context->innerIor) {
            sigma = a.context->attenuation;
            scattering = a.context->scattering;
            thread.importanceTree.nested.attenuationAndScatteringAfterBtdf(
                sigma, scattering, medium, outside, vi.nestedDeferredIndex, vi.instanceIndex, a.context->innerIor);
        }
        bool const shortForm =
            c.distance < SolverTree<NodeTree>::kShortSegment && scattering != nullptr && !mediumI && !mediumR;
        SpecF T = specFilled(1.f);
        if (sigma != nullptr)
            segmentTransmittance(T, *sigma, scattering, c.distance, shortForm);

        for (std::uint32_t j = 0; j < c.evaluationB.count; ++j) {
            MaterialContributionBPT const& b = c.evaluationB.contributions[j];
            if (!(b.pdf >= kMinEntryDensity))
                continue;
            if (gathered && a.smoothness <= NodeBranch::kRoughClass &&
                vr.pathSmoothness * b.smoothness >= kGatheredSmoothness)
                continue;
            float w = light.computeControlBouncesWeight(vr, bi, b.smoothness, parameters.bouncesDiffuse,
                                                        parameters.bouncesSpecular) *
                      computeWeightCausticPathIndirect(light, vi, vr, a.smoothness, b.smoothness, c.distance);
            if (factors)
                w *= emitterFactor(*E, b.smoothness);
            auto const m = float(computeMisIndirectConnection(thread, vi, vr, c, i, j, scattering, sigma));
            if (!(m >= kMinWeight))
                continue;
            float q = 1.f;
            if (!mediumR) {
                if (b.context != nullptr)
                    q = shadingNormalRatio(b.context->frame.normal, -c.direction, vr.branch.direction, cosIn,
                                           float(c.cosineB));
                q *= contextFactor(b.context);
                if (!mediumI)
                    q *= contextFactor(a.context);
            }
            float const scale = float(b.pdf) * float(a.pdf) * w * m * q;
            for (unsigned k = 0; k < 8; ++k) {
                float x = a.value.v[k] * b.value.v[k] * scale;
                if (sigma != nullptr)
                    x *= T.v[k];
                C.v[k] += x;
            }
            mMax = std::max(mMax, m);
            contributed = true;
        }
    }
    if (!contributed)
        return false;

    auto const g = float(c.inverseDistanceSquared);
    for (unsigned k = 0; k < 8; ++k)
        L.v[k] = C.v[k] * vi.throughput.v[k] * vr.throughput.v[k] * g;
    if ((vi.branch.flags & branchSingleLane) != 0 && (vr.branch.flags & branchSingleLane) != 0)
        for (float& x : L.v)
            x *= 0.125f;
    if ((lightFlags & sourceUnitPlainColor) != 0)
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] *= thread.importanceTree.inverseCameraWeight.v[k];

    for (unsigned k = 0; k < 8; ++k)
        L.v[k] *= thread.visibilityPath.transmittance.v[k];
    if ((guiding.flags & guiding::Manager::kRoulette) != 0)
        thread.rouletteDepthMin = std::min(thread.rouletteDepthMin, std::uint32_t(vi.depth));
    if (thread.directionalEmitterIndex != noRecordNumber)
        thread.directionalWeightMax = std::max(thread.directionalWeightMax, mMax);
    return true;
}

} // namespace tq::quelt
