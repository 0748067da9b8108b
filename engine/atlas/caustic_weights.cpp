// Weights of the paths the Atlas integrator closes that run from a light
// through smooth scatterings onto a rough surface. The photon map estimates
// such caustics at the first rough vertex the camera reaches through smooth
// scatterings, and sampled from the camera side they are very noisy when the
// light is small; so they fade by the caustics setting.

#include "engine/atlas/caustic_state.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/tree_connection.h"
#include "engine/base/emitter.h"
#include "engine/base/material.h"
#include "engine/solvers/solver_old.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// At most this smooth a vertex or a scattering is rough.
constexpr float kRough = 0.55f;
// Solid-angle thresholds: 2^(scale k + offset) for the complexity k.
constexpr float kDirectLightScale = -6.6522617f;
constexpr float kDirectLightOffset = -6.63984f;
constexpr float kReachEmitterScale = -9.966466f;
constexpr float kReachEmitterOffset = -3.3256357f;
// The fractional part's polynomial of the fast power of two.
constexpr float kPow2A = 0.3440011f;
constexpr float kPow2B = 0.65104675f;
constexpr float kPow2C = 1.0024761f;

bool isCamera(NodeTree const* v) noexcept
{
    return v != nullptr && v->kind == nodeCamera;
}

bool parentIsCamera(NodeTree const& v) noexcept
{
    return isCamera(v.branch.origin);
}

// 2^x in single precision: the whole part in the exponent, the fraction by
// a quadratic.
float fastPow2(float x) noexcept
{
    float const whole = std::floor(x);
    float const f = x - whole;
    return std::ldexp((kPow2A * f + kPow2B) * f + kPow2C, int(whole));
}

// The fade of a light of solid angle w against threshold t: 0 below t/2,
// 1 from 2t on.
double solidAngleFade(double w, float t) noexcept
{
    double const a = (w - 0.5 * double(t)) / (1.5 * double(t));
    return std::clamp(a, 0.0, 1.0);
}

// Whether photon gathering at some vertex between x and the camera already
// covers the path: a rough vertex reached by a smooth reflection or
// refraction, left by a rough scattering after smooth ones.
bool gatheringCovers(NodeTree const& x) noexcept
{
    bool hasCombined = false;
    float combined = 0.f;
    float previous = 0.f;
    NodeTree const* v = &x;
    for (;;) {
        NodeTree const* p = v->branch.origin;
        if (p == nullptr || isCamera(p))
            return false;
        float const s = v->branch.smoothness;
        float const leaving = s == NodeBranch::kPassThrough ? 1.f : s;
        bool const smoothArrival = (p->flags & (nodeSmoothReflection | nodeSmoothRefraction)) != 0;
        if (p->kind != nodeMedium && v->kind != nodeEmitter && smoothArrival && p->material != nullptr &&
            p->material->lowestSmoothness <= kRough && leaving <= kRough) {
            float const before = previous < 0.f ? 1.f : previous;
            if (before * (hasCombined ? combined : 1.f) >= CausticState::kChainKeeps)
                return true;
        }
        if (!hasCombined) {
            combined = s;
            hasCombined = true;
        } else if (s != NodeBranch::kPassThrough) {
            float const hi = std::max(combined, s);
            float const lo = std::min(combined, s);
            float const r = 1.f - hi;
            combined = std::max(1.f - r * r, 0.5f) * lo;
        }
        previous = s;
        if (parentIsCamera(*p))
            return false;
        v = p;
    }
}

} // namespace

float SolverOld::computeWeightResumingCausticPath(CausticState& state, ImportanceNode const& x, double projectedArea,
                                                  EnumCausticMode mode) const
{
    std::uint32_t const caustics = parameters.caustics;
    if (caustics == SolverParameters::kAll) {
        if (parentIsCamera(x))
            return 1.f;
        return gatheringCovers(x) ? 0.f : 1.f;
    }
    NodeTree const* v = &x;
    for (;;) {
        NodeBranch const& b = v->producingBranch();
        NodeTree const* p = b.origin;
        if (p == nullptr || isCamera(p))
            break;
        state.advance(v->t, b.smoothness);
        if (state.state == CausticState::kNotCaustic)
            return 1.f;
        v = p;
    }
    if (state.state != CausticState::kCaustic)
        return 1.f;
    if (caustics == SolverParameters::kNone)
        return 0.f;
    if (caustics == SolverParameters::kOnlyDirect)
        return state.product == -1.f ? 1.f : 0.f;
    double const w = state.distance > 0.0 ? projectedArea / (state.distance * state.distance) : 0.0;
    float const k = parameters.causticsComplexity;
    switch (mode) {
    case DirectLight: {
        double const a = solidAngleFade(w, fastPow2(kDirectLightScale * k + kDirectLightOffset));
        return float(1.0 + (a - 1.0) * double(state.weight));
    }
    case ReachEmitter:
        if (!parentIsCamera(x) && gatheringCovers(x))
            return 0.f;
        return float(solidAngleFade(w, fastPow2(kReachEmitterScale * k + kReachEmitterOffset)));
    default:
        return 1.f;
    }
}

float SolverOld::computeWeightCausticPathReachEmitter(ImportanceNode const& x) const
{
    CausticState state;
    double const cosine = std::fabs(dot(widen(x.facingNormal), x.branch.direction));
    return computeWeightResumingCausticPath(state, x, emittingArea(x.instance) * cosine, ReachEmitter);
}

float SolverOld::computeWeightCausticPathDL(ImportanceNode const& x, TreeConnection const& connection,
                                            float smoothness, float emitterArea) const
{
    if (parameters.caustics == SolverParameters::kAll || smoothness <= kRough)
        return 1.f;
    CausticState state;
    state.weight = CausticState::fade(smoothness);
    state.distance = connection.distance;
    state.state = CausticState::kInsideChain;
    return computeWeightResumingCausticPath(state, x, double(emitterArea) * connection.cosineB, DirectLight);
}

float SolverOld::computeWeightCausticPathDA(RadianceTree const& /*tree*/, RadianceNode const& l,
                                            float smoothness) const
{
    std::uint32_t const caustics = parameters.caustics;
    if (caustics == SolverParameters::kAll)
        return 1.f;
    CausticState state = l.producingBranch().causticState;
    switch (state.state) {
    case CausticState::kCaustic:
        if (smoothness >= 0.f)
            state.product *= smoothness;
        break;
    case CausticState::kInsideChain:
        if (smoothness >= CausticState::kChainKeeps)
            return 1.f;
        // The chain ends at the vertex the camera sees.
        state.product = -1.f;
        break;
    default:
        return 1.f;
    }
    if (caustics == SolverParameters::kNone)
        return 0.f;
    if (caustics == SolverParameters::kOnlyDirect)
        return state.product == -1.f ? 1.f : 0.f;
    return 1.f;
}

float SolverOld::computeWeightCausticPathIndirect(RadianceTree const& /*tree*/, ImportanceNode const& x,
                                                  RadianceNode const& l, float cameraSmoothness,
                                                  float lightSmoothness, double connectionLength) const
{
    if (parameters.caustics == SolverParameters::kAll)
        return 1.f;
    CausticState state = l.producingBranch().causticState;
    state.advance(l.t, lightSmoothness);
    if (state.state == CausticState::kNotCaustic)
        return 1.f;
    state.advance(connectionLength, cameraSmoothness);
    return computeWeightResumingCausticPath(state, x, 0.0, Indirect);
}

} // namespace tq::quelt
