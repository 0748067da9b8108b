#pragma once

// What the camera-side and the light-side vertex generators share: the
// material and visibility of a hit instance, the geometry of a surface
// vertex, its material context and evaluation context, and the placement of
// a scattering event inside a medium.

#include "engine/atlas/solver_tree.h"

#include <cmath>

namespace tq::quelt {

class Instance;
class Material;

namespace vertex_generation {

// Vertices closer than this to the previous one are degenerate (1e-24 in
// single precision).
inline constexpr double kMinDistance = 1.0000000195414814e-24;
// Arrivals within this cosine of the surface plane are grazing (1e-6 in
// single precision).
inline constexpr double kMinCosine = 9.999999974752427e-07;
// A grey medium's free paths are at least this long.
inline constexpr double kMinFreePath = 9.999999960041972e-12;
// Lane probabilities of a medium whose distances are not sampled per
// wavelength.
inline constexpr float kEvenLane = 0.125f;

// The instance's material for the element: its per-element one where the
// table has it, else its own.
Material const* materialOf(Instance const& instance, Index element) noexcept;

// Whether the instance takes part in paths at all: its path is visible and
// it only captures shadows otherwise.
bool takesPart(Instance const& instance) noexcept;

// The render flag an instance needs to be seen by a camera-side ray that
// leaves a surface along a sample of smoothness `smoothness`, staying on the
// surface's side when `reflects`; 0 for a ray of no class, which sees every
// instance. The classes are those the camera side sorts its rays into.
Flags visibilitySwitch(float smoothness, bool reflects) noexcept;

// The vertex's record of the hit (distance, coordinates, uv, element,
// instance index) as the intersector takes it back.
Impact impactOf(NodeTree const& v) noexcept;

// Takes the hit record into the vertex: distance, coordinates, uv,
// element and instance index; no flags, no environment emitter.
void copyHit(NodeTree& v, Impact const& impact) noexcept;

// The nesting rules' record for a hit on `material` by a path whose first
// segment ran in `first`, travelling in a medium of priority `priority`.
NestedDielectricsUpdate nestingUpdate(NestedBranch const& first, Material const& material,
                                      std::int32_t priority) noexcept;

// The medium record a branch travels in: the one handed to it, else its own.
inline NestedBranch const& travelledMedium(NodeBranch const& b) noexcept
{
    return b.nestedSource != nullptr ? *b.nestedSource : b.nested;
}

// Position, normals, facing side, UV sets, instance and material of a
// surface vertex, then its distance from the producing branch's origin.
// False (kind Failed) when that distance is degenerate. `shading` receives
// the shading normal turned to the facing side.
bool placeOnSurface(NodeTree& v, float3& shading, Instance const& instance, Material const& material, Ray const& ray);

// The tangent frame and the evaluation context of a surface vertex, then
// its material context, cleared first: instance, wavelengths, evaluation
// context, frame, roughness floor and an unblended frame; no medium until
// the material's hit sets one.
void prepareContext(NodeTree& v, MaterialContext& ctx, float3 shading, Instance const& instance,
                    Material const& material, VectorizedData const& spectra, float roughnessFloor);

// The roughness floor a branch of smoothness s carries on from a context
// whose own floor is `previous`: it never decreases.
inline float carriedFloor(float s, MaterialContext const* previous) noexcept
{
    float const own = s >= 0.f ? 1.f - s : 0.f;
    float const before = previous != nullptr ? previous->pathFactor : 0.f;
    return own > before ? own : before;
}

// The probability density per unit length of stopping at distance s in
// the branch's medium, and the transmittance there: per-lane choices q for
// a chromatic medium, else the lanes' mean.
inline double stoppingDensity(SpecF& transmittance, NestedBranch const& medium, double s, SpecF const& q) noexcept
{
    SpecF const& sigma = *medium.attenuation;
    double m = 0.0;
    for (unsigned k = 0; k < 8; ++k) {
        double const t = std::exp(-s * double(sigma.v[k]));
        transmittance.v[k] = float(t);
        double const density = t * double(sigma.v[k]);
        m += medium.mediumKind == mediumRandomWalk ? density * q.v[k] : density * kEvenLane;
    }
    return m;
}

// A scattering event `s` along the ray in the branch's medium: a child of
// `parent` with its position, throughput and area density, the pending
// chain of passed-through surfaces, and no material context yet. Null when
// the tree is full or the medium gives no density there.
template <class Node>
Node* placeInMedium(SolverTree<Node>& tree, Node& parent, Ray const& ray, NodeBranch const& branch, double s,
                    SpecF const& q) noexcept
{
    if (branch.nested.attenuation == nullptr || !(s > 0.0))
        return nullptr;
    Node& v = tree.extend(parent, branch);
    if (v.depth == -1)
        return nullptr;
    SpecF transmittance;
    double const m = stoppingDensity(transmittance, branch.nested, s, q);
    if (!(m > 0.0)) {
        tree.rollback(parent, v);
        return nullptr;
    }
    v.kind = nodeMedium;
    v.position = ray.origin + ray.direction * s;
    v.t = s;
    v.material = parent.material;
    v.nestedDeferredIndex = noIndex;
    v.inverseDistanceSquared = 1.0 / (s * s);
    v.flags = 0;
    // No surface: nothing of an earlier sample's vertex in this slot stays.
    v.instance = nullptr;
    v.instanceIndex = noIndex;
    v.element = noIndex;
    v.geometricNormal = float3{0.f, 0.f, 0.f};
    v.facingNormal = float3{0.f, 0.f, 0.f};

    auto const inverse = float(1.0 / m);
    for (unsigned k = 0; k < 8; ++k)
        v.throughput.v[k] = transmittance.v[k] * inverse * parent.throughput.v[k] * branch.weight.v[k];
    NodeBranch const& producing = v.producingBranch();
    NodeTree const* from = producing.origin != nullptr ? producing.origin : &parent;
    v.pdfArea = from->pdfArea;
    v.pdfArea.multiply(v.inverseDistanceSquared * m * producing.pdf);

    v.firstIgnored = tree.nested.ignoredHead;
    tree.nested.ignoredHead = nullptr;
    tree.nested.ignoredTail = nullptr;
    return &v;
}

} // namespace vertex_generation
} // namespace tq::quelt
