#pragma once

// The path vertices of the Atlas integrator and their continuations. Every
// worker grows one camera-side and one light-side tree per pixel sample; a
// vertex has room for four continuations (branches), of which the tracing
// loops use one, so each tree holds one path with the surfaces it passed
// through chained to the vertex beyond them.

#include "engine/atlas/caustic_state.h"
#include "engine/atlas/pdf_area_product.h"
#include "engine/base/engine_types.h"
#include "engine/base/evaluate_context.h"
#include "engine/base/material_records.h"

#include <cstdint>

namespace tq::quelt {

class Camera;
class ImportanceTree;
class Instance;
class Material;
class RadianceTree;
class RandomManager;
struct SceneView;
namespace guiding {
struct ViewportRegion;
}

// Soft counts of a path's bounces by kind.
struct ControlBounces {
    float diffuse = 0.f;
    float glossy = 0.f;
};

// The medium a branch travels in.
struct NestedBranch {
    // The material whose interior is the medium, or the material of the
    // vertex the branch left.
    Material const* material = nullptr;
    SpecF const* ior = nullptr;
    // Per-lane extinction; null for a clear medium.
    SpecF const* attenuation = nullptr;
    // Per-lane scattering; null when the medium does not scatter.
    SpecF const* scattering = nullptr;
    float anisotropy = 0.f;
    // MaterialMediumKind of the context that opened it; a random-walk medium
    // samples its free paths per wavelength.
    std::uint8_t mediumKind = mediumNone;
};

struct NodeTree;

// Bits of NodeBranch::flags.
enum NodeBranchFlag : std::uint16_t {
    // Bits 0-1: the ray class, which picks the environment channel and the
    // environment emitter that answer a ray leaving the scene.
    branchClassMask = 0x0003,
    // The sample stays in its medium (a reflection).
    branchNoMediumChange = 0x0004,
    // Only one wavelength lane carries weight.
    branchSingleLane = 0x0010,
    // The path has met a scattering medium.
    branchScattering = 0x0020,
    // A transmission through a thin or flagged interface; the camera-side
    // tracing sets it for its own ends too.
    branchFlagged = 0x0040,
};

// Ray classes (bits 0-1 of the branch flags).
enum RayClass : std::uint16_t {
    rayCamera = 0,
    rayDiffuse = 1,
    rayReflection = 2,
    rayRefraction = 3,
};

// One continuation of a vertex.
struct NodeBranch {
    // A lobe above this absolute smoothness is a mirror: its density is a
    // selection probability only.
    static constexpr float kSpecularSmoothness = 0.995f;
    // Smoothness of a straight pass-through.
    static constexpr float kPassThrough = -1.f;
    // Below this smoothness a sample is a diffuse bounce for the ray class,
    // above kSmoothClass a smooth one; between them a ramp decides.
    static constexpr float kRoughClass = 0.55f;
    static constexpr float kSmoothClass = 0.75f;
    // A sample's lane byte naming every wavelength.
    static constexpr std::uint8_t kAllLanes = 0xFF;

    // A root's branch: everything zero (ray class 0, no flags).
    NodeBranch() = default;
    // The branch that leaves `origin` along a material sample: `probability`
    // is the chance of having chosen that sample, `nested` the medium the
    // branch travels in when the caller knows it (else the sample's own),
    // `random` the source of the ray-class draw (none keeps the class).
    NodeBranch(NodeTree const& origin, ControlBounces const& bounces, NestedBranch const* nested,
               MaterialSampleBPT const& sample, double cosine, float probability, RandomManager* random);

    std::uint16_t rayClass() const noexcept { return flags & branchClassMask; }
    bool isPassThrough() const noexcept { return smoothness == kPassThrough; }

    NestedBranch nested{};
    double3 direction{0.0, 0.0, 0.0};
    double cosine = 0.0;
    // Solid-angle density of choosing the branch.
    double pdf = 0.0;
    double pdfReverse = 0.0;
    NodeTree const* origin = nullptr;
    NestedBranch const* nestedSource = nullptr;
    // For a pass-through: the branch that really left a surface.
    NodeBranch const* passThroughOf = nullptr;
    ControlBounces bounces{};
    CausticState causticState{};
    float smoothness = 0.f;
    SpecF weight{};
    SpecF weightReverse{};
    std::uint16_t flags = 0;
};

// Kinds of vertex.
enum NodeKind : std::uint8_t {
    nodeFailed = 0,
    // The instance is not visible to this class of ray.
    nodeHidden = 1,
    // A dielectric surface the nesting rules pass through.
    nodeNestedIgnored = 2,
    nodeCamera = 4,
    nodeEmitter = 5,
    nodeSurface = 6,
    nodeMedium = 7,
};

// Bits of NodeTree::flags.
enum NodeFlag : std::uint16_t {
    nodeFrontFace = 0x0001,
    // Handed to the materials' sampling and evaluation as their restricted
    // switch.
    nodeRestricted = 0x0002,
    // Left the scene and no environment emitter answers its ray class.
    nodeMissNoEmitter = 0x0008,
    nodeEnvironment = 0x0010,
    // Camera side: how the vertex was reached.
    nodeSmoothReflection = 0x0020,
    nodeSmoothRefraction = 0x0040,
    nodeDiffuseBounce = 0x0080,
};

// A vertex of either tree.
struct NodeTree {
    static constexpr std::uint32_t kMaxChildren = 4;

    // Distance to the parent vertex.
    double t = 0.0;
    float3 hitCoordinates{0.f, 0.f, 0.f};
    float2 uv{0.f, 0.f};
    Index element = noIndex;
    Index instanceIndex = noIndex;
    // World position; the ray direction for an environment vertex without
    // an environment emitter.
    double3 position{0.0, 0.0, 0.0};
    Instance const* instance = nullptr;
    Material const* material = nullptr;
    float3 geometricNormal{0.f, 0.f, 0.f};
    // The geometric normal turned to face the arriving ray.
    float3 facingNormal{0.f, 0.f, 0.f};
    float2 uvSets[16]{};
    // The remembered interior this surface makes the medium beyond it.
    Index nestedDeferredIndex = noIndex;
    std::uint8_t kind = nodeFailed;
    std::uint8_t environmentEmitterHit = 0;
    EvaluateContext evaluateContext{};
    // The branch that produced the vertex.
    NodeBranch branch{};
    // Product of the area densities from the root to this vertex.
    PdfAreaProduct pdfArea{};
    MaterialContext* materialContext = nullptr;
    // The surfaces passed through on the way from the parent, each linking
    // to the next.
    NodeTree* firstIgnored = nullptr;
    guiding::ViewportRegion* region = nullptr;
    double inverseDistanceSquared = 0.0;
    SpecF throughput{};
    // -1: not defined (roots and the first vertex after one).
    float pathSmoothness = -1.f;
    // 1 for a root; -1 marks a tree's scratch vertex.
    std::int32_t depth = 0;
    std::uint16_t flags = 0;
    std::uint32_t childCount = 0;
    std::uint32_t children[kMaxChildren]{noIndex, noIndex, noIndex, noIndex};

    // The branch that produced the segment ending here, pass-throughs
    // skipped.
    NodeBranch const& producingBranch() const noexcept
    {
        return branch.passThroughOf != nullptr ? *branch.passThroughOf : branch;
    }
};

// Camera side: the sample numbers of the vertex's continuation.
struct ImportanceNode : NodeTree {
    // The camera root (the tree's first vertex) on the lens, and in
    // `branch` the camera ray leaving it; false when the camera produces
    // no ray of usable density.
    bool generateOnCamera(NodeBranch& branch, ImportanceTree& tree, VectorizedData const& spectra,
                          Camera const& camera, float2 filmPosition, double2 const& lensSample);
    // What a camera ray found at `impact`: visibility, nesting, geometry
    // and the material's hit. Sets `kind`; false for a vertex that is not
    // made (hidden, passed through, failed) and for a miss no emitter
    // answers.
    bool generateOnImpact(ImportanceTree& tree, RandomManager& random, VectorizedData const& spectra,
                          SceneView const& scene, Ray const& ray, Impact const& impact);
    // The continuation ray along b: from the position, moved off the
    // surface to b's side unless the vertex is the root or no surface.
    void generateRayUsingBranch(Ray& ray, NodeBranch const& b) const;
    // Appends the vertex's candidate continuations (at most one) to
    // `samples`, their directions in world space: a pass-through chosen by
    // the opacity, else the material's sample checked against the facing
    // side.
    void sample(MaterialSamplesBPT& samples) const;

    double branchRandom = 0.0;
    double2 directionRandom{0.0, 0.0};
};

// Light side.
struct RadianceNode : NodeTree {
    // The emitter root (the tree's first vertex) at the emitter point, and
    // in `branch` its emission direction; `sample` is the tree's emitter
    // sample, filled here. False when the emitter gives no usable density
    // toward the sampled direction.
    bool generateOnEmitter(NodeBranch& branch, double3& tracePoint, MaterialSampleBPT& sample,
                           VectorizedData const& spectra, EmitterSample const& emitterSample, double2 random,
                           double selectionPdf);
    // What a light ray found at `impact`; light paths end at misses,
    // emitters and the ground plane.
    bool generateOnImpact(RadianceTree& tree, RandomManager& random, VectorizedData const& spectra,
                          SceneView const& scene, Ray const& ray, Impact const& impact);
    // The candidate continuation (at most one), as the camera side's but
    // without mirroring, and with the shading-normal correction of light
    // transport.
    void sample(MaterialSamplesBPT& samples) const;
    // The same, roots included; a given origin replaces a surface vertex's
    // position before the move.
    void generateRayUsingBranch(Ray& ray, NodeBranch const& b, double3 const* origin = nullptr) const;
};

} // namespace tq::quelt
