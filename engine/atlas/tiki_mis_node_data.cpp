// The path densities the multiple-importance weights share: the reverse
// area density of one vertex along a tree segment or across a connection,
// roulette and participating media included, and the two walks that sum the
// squared densities of every strategy further along one subpath.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_mis.h"
#include "engine/materials/material_math.h"

namespace tq::quelt {

namespace {

// Below this albedo-weighted sum the lanes are weighed equally.
constexpr float kMinLaneSum = 1e-16f;
constexpr float kEqualLanes = 0.125f;
// Spectral weights of a walk through scattering events are rescaled once
// they grow past this, which keeps them finite on long walks.
constexpr double kWeightRescale = 1e16;

SpecF const kOnes = specFilled(1.f);

void multiplyLanes(SpecF& a, SpecF const& b) noexcept
{
    for (unsigned k = 0; k < 8; ++k)
        a.v[k] *= b.v[k];
}

// exp(-length * extinction) per lane, never exactly 0 for a finite length.
void transmittanceOf(SpecF& t, SpecF const& extinction, float length) noexcept
{
    SpecF x;
    for (unsigned k = 0; k < 8; ++k)
        x.v[k] = -length * extinction.v[k];
    expClamped(t, x);
}

// The chance that the other subpath crosses the segment (or, when it ends
// in a scattering event, stops there), with the lanes weighed by how likely
// each carries the path: albedo times spectral weight. The weights then take
// the transmittance.
float mediumDensity(SpecF& weights, SpecF const& albedo, SpecF const& transmittance, SpecF const& extinction,
                    bool scatterAtEnd) noexcept
{
    float sum = 0.f;
    for (unsigned k = 0; k < 8; ++k)
        sum += albedo.v[k] * weights.v[k];
    float m = 0.f;
    for (unsigned k = 0; k < 8; ++k) {
        float const w = sum > kMinLaneSum ? albedo.v[k] * weights.v[k] / sum : kEqualLanes;
        m += scatterAtEnd ? w * transmittance.v[k] * extinction.v[k] : w * transmittance.v[k];
    }
    multiplyLanes(weights, transmittance);
    return m;
}

// The survival probability the other subpath's tracing applies.
float roulette(Tiki const& tiki, TikiThread const& thread, bool lightSide, unsigned int depth, float smoothness,
               float t)
{
    return lightSide ? tiki.computeRadianceRoulette(thread, depth, smoothness, t)
                     : tiki.computeImportanceRoulette(thread, depth, smoothness, t);
}

// Depth and smoothness that a subpath's roulette sees, one vertex further
// along each time it passes a branch; a branch without a smoothness of its
// own (a pass-through) adds no bounce.
struct RouletteState {
    unsigned int depth;
    float smoothness;

    void pass(NodeBranch const& x) noexcept
    {
        if (x.smoothness >= 0.f) {
            ++depth;
            smoothness = combineSmoothness(smoothness, x.smoothness);
        }
    }
};

// The strategy joining the subpath ending at p with the other one, of
// density `other`, unless a lobe at the join (x or b) is a mirror.
void addJoin(PdfAreaProduct& sum, NodeBranch const& x, NodeBranch const& b, NodeTree const& p,
             PdfAreaProduct const& other) noexcept
{
    if (!mis::isSpecular(x) && !mis::isSpecular(b))
        sum += PdfAreaProduct::squareOf(p.pdfArea, other);
}

} // namespace

double Tiki::computeNodeBackwardsDataForMIS(TikiThread const& thread, SpecF* weights, NodeTree const& v,
                                            SpecF const& laneWeight, double pdfReverse, unsigned int depth,
                                            float smoothness, bool scatterAtParent, bool lightSide) const
{
    NodeBranch const& producing = v.producingBranch();
    NestedBranch const& medium = v.branch.nested;
    if (medium.scattering == nullptr) {
        if (weights != nullptr)
            multiplyLanes(*weights, laneWeight);
        return v.inverseDistanceSquared * roulette(*this, thread, lightSide, depth, smoothness, mis::max8(laneWeight)) *
               producing.cosine * pdfReverse;
    }

    // Callers pass weights whenever the path met a scattering medium; a walk
    // that reaches one without them weighs the lanes from white.
    SpecF own = kOnes;
    SpecF& a = weights != nullptr ? *weights : own;
    multiplyLanes(a, laneWeight);
    SpecF const& extinction = medium.attenuation != nullptr ? *medium.attenuation : *medium.scattering;
    SpecF albedo;
    mis::albedoOf(albedo, *medium.scattering, extinction);
    SpecF transmittance;
    transmittanceOf(transmittance, extinction, float(v.t));

    double survival;
    if (v.kind == nodeMedium) {
        // A scattering event continues with the albedo's chance, not by
        // roulette.
        survival = mis::max8(albedo);
        double const largest = mis::max8(a);
        if (largest > kWeightRescale) {
            float const scale = float(1.0 / largest);
            for (float& x : a.v)
                x *= scale;
        }
    } else {
        survival = roulette(*this, thread, lightSide, depth, smoothness, mis::max8(laneWeight));
    }
    double const m = mediumDensity(a, albedo, transmittance, extinction, scatterAtParent);
    return producing.cosine * v.inverseDistanceSquared * (survival * pdfReverse * m);
}

double Tiki::computeConnectionNodesDataForMIS(TikiThread const& thread, SpecF* weights, NodeTree const& v,
                                              SpecF const& laneWeight, double pdf, unsigned int depth,
                                              float smoothness, bool scatterAtFar, bool lightSide, double distance,
                                              double geometry, SpecF const* scattering, SpecF const* extinction,
                                              SpecF const* albedo) const
{
    float const survival = roulette(*this, thread, lightSide, depth, smoothness, mis::max8(laneWeight));

    if (scattering == nullptr) {
        // The lane weight at the connection replaces what the walk carried.
        if (weights != nullptr)
            *weights = laneWeight;
        return geometry * pdf * survival;
    }

    SpecF own = kOnes;
    SpecF& a = weights != nullptr ? *weights : own;
    multiplyLanes(a, laneWeight);
    SpecF const& sigma = extinction != nullptr ? *extinction : *scattering;
    SpecF lanes;
    if (albedo != nullptr)
        lanes = *albedo;
    else
        mis::albedoOf(lanes, *scattering, sigma);
    SpecF transmittance;
    transmittanceOf(transmittance, sigma, float(distance));
    // A scattering event continues with the albedo's chance instead.
    double const chance = v.kind == nodeMedium ? double(mis::max8(lanes)) : double(survival);
    double const m = mediumDensity(a, lanes, transmittance, sigma, scatterAtFar);
    return chance * (geometry * pdf) * m;
}

PdfAreaProduct Tiki::computeMisRemainingRadiance(TikiThread const& thread, SpecF* weights,
                                                 ImportanceTree const& /*tree*/, ImportanceNode const& start,
                                                 NodeBranch const& leaving, PdfAreaProduct light, unsigned int depth,
                                                 float smoothness) const
{
    PdfAreaProduct sum{};
    RouletteState state{depth, smoothness};
    // No light-side strategy passes through a flagged branch's origin.
    if ((leaving.flags & branchFlagged) != 0)
        return sum;
    NodeTree const* n = &start;
    NodeBranch const* x = &leaving;
    for (;;) {
        NodeBranch const& b = n->producingBranch();
        NodeTree const* p = b.origin;
        if (p == nullptr)
            return sum;
        if (p->kind == nodeCamera) {
            // The light subpath joined to the camera.
            if (!mis::isSpecular(*x))
                sum += PdfAreaProduct::squareOf(p->pdfArea, light);
            return sum;
        }
        // The camera subpath ending at p joined to the light subpath at n.
        addJoin(sum, *x, b, *p, light);
        state.pass(*x);
        light.multiply(computeNodeBackwardsDataForMIS(thread, weights, *n, x->weightReverse, x->pdfReverse,
                                                      state.depth, state.smoothness, p->kind == nodeMedium, true));
        if ((b.flags & branchFlagged) != 0)
            return sum;
        n = p;
        x = &b;
    }
}

PdfAreaProduct Tiki::computeMisRemainingImportance(TikiThread const& thread, SpecF* weights,
                                                   PdfAreaProduct& emitterTerms, RadianceNode const& start,
                                                   NodeBranch const& leaving, PdfAreaProduct camera,
                                                   unsigned int depth, float smoothness) const
{
    PdfAreaProduct sum{};
    RouletteState state{depth, smoothness};
    emitterTerms = PdfAreaProduct{};
    NodeTree const* n = &start;
    NodeBranch const* x = &leaving;
    for (;;) {
        NodeBranch const& b = n->producingBranch();
        NodeTree const* p = b.origin;
        if (p == nullptr)
            return sum;
        if (p->kind == nodeEmitter)
            break;
        // The camera subpath extended to n joined to the light subpath
        // ending at p.
        addJoin(sum, *x, b, *p, camera);
        state.pass(*x);
        camera.multiply(computeNodeBackwardsDataForMIS(thread, weights, *n, x->weightReverse, x->pdfReverse,
                                                       state.depth, state.smoothness, p->kind == nodeMedium, false));
        n = p;
        x = &b;
    }

    // n is the first vertex after the emitter root e.
    NodeBranch const& b = n->producingBranch();
    NodeTree const& e = *b.origin;
    double const q = pdfEmitterAreaSampleDL(*n, mis::hitOf(e), e.position, (x->flags & branchNoMediumChange) == 0,
                                            mis::regionMask(n->region, false));
    // Direct lighting from n onto the emitter point.
    if (!mis::isSpecular(*x))
        emitterTerms += PdfAreaProduct::squareOf(PdfAreaProduct::product(camera, q));
    // The camera subpath continued from n hits the emitter, where its ray
    // sees it: that ray leaves n along x's lobe, to x's side.
    bool const reflects = (x->flags & branchNoMediumChange) != 0;
    if (!mis::isAreaZero(e.instance) && mis::continuationSees(e.instance, x->smoothness, reflects)) {
        state.pass(*x);
        double const hit = computeImportanceRoulette(thread, state.depth, state.smoothness,
                                                     mis::max8(x->weightReverse)) *
                           x->pdfReverse * b.cosine * n->inverseDistanceSquared;
        camera.multiply(hit);
        emitterTerms += PdfAreaProduct::squareOf(camera);
    }
    return sum;
}

} // namespace tq::quelt
