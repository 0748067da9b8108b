// The walks that turn a sample's two traced trees into light: the light-side
// tree splats every vertex's connection to the aperture into the film; the
// camera-side tree sums at every vertex the emitter it hits, the
// environment, direct lighting, gathered caustic photons and, in the
// bidirectional mode, its connections to every light-side vertex. Both walks
// replay the nesting of dielectrics vertex by vertex, since shadow rays start
// in the medium of the vertex they leave.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_contribution.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/environment/environment.h"
#include "engine/base/scene_view.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Environments by ray class.
constexpr std::uint32_t kRayClasses = 4;
// A gather point bins its photons in 8 angles by 2 rings; it searches at
// least a tenth of its radius, and its neighbours lie ten radii apart.
constexpr unsigned kGatherColumns = 8;
constexpr unsigned kGatherRows = 2;
constexpr float kMinRadiusShare = 0.1f;
constexpr float kSpacingScale = 10.f;

float3 narrow(double3 const& d) noexcept
{
    return float3{float(d.x), float(d.y), float(d.z)};
}

// The priority of the medium v's branch travels in; the light side gives an
// emitter's medium one that loses to every dielectric.
std::int32_t mediumPriority(NodeTree const& v, bool lightSide) noexcept
{
    Material const* within = vertex_generation::travelledMedium(v.branch).material;
    if (within == nullptr)
        return NestedDielectrics::kWeakestPriority;
    if (lightSide && (within->flags & isEmitter) != 0)
        return NestedDielectrics::kEmitterPriority;
    return within->priority;
}

// Brings the tree's nesting to the state of a path standing at v: the
// surfaces passed on the way to it, then v's own surface.
template <class Node>
void enterVertex(SolverTree<Node>& tree, NodeTree const& v, bool lightSide)
{
    std::int32_t const priority = mediumPriority(v, lightSide);
    tree.nested.updateNestedIgnoredNodes(v.firstIgnored);
    if (v.kind == nodeMedium || v.instance == nullptr || tree.count < 2)
        return;
    Material const* hit = vertex_generation::materialOf(*v.instance, v.element);
    if (hit == nullptr)
        return;
    NestedDielectricsUpdate update = vertex_generation::nestingUpdate(tree.nodes.data[1].branch.nested, *hit, priority);
    tree.nested.updateOnImpact(update, vertex_generation::impactOf(v), *v.instance);
}

// Walks v's children depth first with `visit`, each from the nesting state
// the walk had at v: a vertex with several children saves it in the next
// slot and restores it before every further child.
template <class Node, class Visit>
void walkChildren(SolverTree<Node>& tree, SceneView const& scene, Node const& v, Visit&& visit)
{
    bool const saves = v.childCount >= 2 && tree.nestedSavedCount < tree.nestedSaved.size();
    NestedDielectrics* saved = saves ? &tree.nestedSaved[tree.nestedSavedCount++] : nullptr;
    if (saved != nullptr)
        saved->copyFrom(tree.nested);
    NestedBranch const& medium = vertex_generation::travelledMedium(v.branch);
    NestedBranch const& outside = tree.nodes.data[1].branch.nested;
    for (std::uint32_t i = 0; i < v.childCount; ++i) {
        Node const& c = tree.nodes.data[v.children[i]];
        if ((c.branch.flags & branchNoMediumChange) == 0)
            tree.nested.updateAfterBtdf(scene.instances, medium, outside, v.nestedDeferredIndex, v.instanceIndex,
                                        c.branch.nested.ior);
        visit(c);
        if (saved != nullptr)
            tree.nested.copyFrom(*saved);
    }
    if (saved != nullptr)
        --tree.nestedSavedCount;
}

} // namespace

void Tiki::evaluateRadianceTree(TikiThread& thread, SpectralConversion::VectorizedData const& wavelengths,
                                double3 const& aperturePoint, unsigned)
{
    RadianceTree& tree = thread.radianceTree;
    if (scene == nullptr || tree.count < 2 || tree.nodes.data[0].childCount == 0)
        return;
    tree.nested.reset();
    tree.nestedSavedCount = 0;
    addContributionsRadianceTreeRecursive(thread, tree.nodes.data[tree.nodes.data[0].children[0]], wavelengths,
                                          aperturePoint);
}

void Tiki::addContributionsRadianceTreeRecursive(TikiThread& thread, RadianceNode const& v,
                                                 SpectralConversion::VectorizedData const& wavelengths,
                                                 double3 const& aperturePoint)
{
    RadianceTree& tree = thread.radianceTree;
    enterVertex(tree, v, true);
    addDirectContributionToAperture(thread, tree, v, wavelengths, aperturePoint);
    walkChildren(tree, *scene, v, [&](RadianceNode const& c) {
        addContributionsRadianceTreeRecursive(thread, c, wavelengths, aperturePoint);
    });
}

void Tiki::evaluateImportanceAndIndirects(SpecF& L, TikiThread& thread)
{
    L = SpecF{};
    ImportanceTree& tree = thread.importanceTree;
    if (scene == nullptr || tree.count < 2 || tree.nodes.data[0].childCount != 1)
        return;
    tree.nested.reset();
    tree.nestedSavedCount = 0;
    evaluateImportanceAndIndirectsRecursive(L, thread, tree.nodes.data[tree.nodes.data[0].children[0]]);
}

void Tiki::evaluateImportanceAndIndirectsRecursive(SpecF& L, TikiThread& thread, ImportanceNode const& v)
{
    bool gathered = false;
    SpecF own;
    if (evaluateImportanceNode(own, thread.visibilityPath, thread, gathered, v))
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] += own.v[k];

    ImportanceTree& tree = thread.importanceTree;
    if (v.kind != nodeEmitter) {
        enterVertex(tree, v, false);
        RadianceTree const& light = thread.radianceTree;
        if (tikiMode == kTikiBpt && light.count >= 2 && light.nodes.data[0].childCount == 1)
            evaluateIndirectsConnectingWithRadianceTreeRecursive(
                L, thread, v, light.nodes.data[light.nodes.data[0].children[0]], gathered);
    }
    walkChildren(tree, *scene, v,
                 [&](ImportanceNode const& c) { evaluateImportanceAndIndirectsRecursive(L, thread, c); });
}

void Tiki::evaluateIndirectsConnectingWithRadianceTreeRecursive(SpecF& L, TikiThread& thread,
                                                                ImportanceNode const& vi, RadianceNode const& vr,
                                                                bool gathered)
{
    SpecF c;
    if (evaluateIndirectConnection(c, thread, vi, vr, gathered))
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] += c.v[k];
    RadianceTree const& light = thread.radianceTree;
    for (std::uint32_t i = 0; i < vr.childCount; ++i)
        evaluateIndirectsConnectingWithRadianceTreeRecursive(L, thread, vi, light.nodes.data[vr.children[i]],
                                                             gathered);
}

bool Tiki::evaluateImportanceNode(SpecF& L, VisibilityPath& path, TikiThread& thread, bool& gathered,
                                  ImportanceNode const& v)
{
    L = SpecF{};
    gathered = false;
    if (v.kind == nodeNestedIgnored)
        return false;
    auto const depth = std::int32_t(v.depth);
    bool const emitterStrategy = !uniqueUnion || (depthImportanceContribution == depth && depthRadianceContribution == 0);
    auto const role = EnumTypeIllumination(v.branch.flags & branchClassMask);

    bool const environment = (v.flags & nodeMissNoEmitter) != 0;
    if (environment || v.kind == nodeEmitter) {
        if (!emitterStrategy)
            return false;
        if (environment) {
            Environment const* e = scene->environmentSystem.environments[std::uint32_t(role) % kRayClasses];
            if (e == nullptr || spectralTable.size == 0)
                return false;
            e->onRadianceByHit(L, spectralTable[iterations % spectralTable.size], narrow(v.branch.direction),
                               thread.importanceTree.filmPosition, role);
        } else if (!reachEmitter(L, thread, v, role)) {
            L = SpecF{};
            return false;
        }
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] *= v.throughput.v[k];
        if ((guiding.flags & guiding::Manager::kRoulette) != 0)
            thread.rouletteDepthMin = std::min(thread.rouletteDepthMin, std::uint32_t(v.depth));
        return true;
    }

    if (std::uint32_t(v.depth) >= maxPathDepth)
        return false;
    if (uniqueUnion && (depthImportanceContribution != depth || depthRadianceContribution != 1))
        return false;
    computeDirectLighting(L, path, thread, v, v.branchRandom, v.directionRandom);
    gatherCaustics(L, thread, gathered, v);
    return true;
}

void Tiki::gatherCaustics(SpecF& L, TikiThread& thread, bool& gathered, ImportanceNode const& v)
{
    // Photons are stored only when caustics are rendered at all.
    if (parameters.caustics == SolverParameters::kNone || v.kind == nodeMedium || v.material == nullptr)
        return;
    if ((v.flags & (nodeSmoothReflection | nodeSmoothRefraction)) == 0 ||
        !(v.material->lowestSmoothness <= NodeBranch::kRoughClass))
        return;
    gathered = true;
    uint2 const origin = camera != nullptr ? camera->sensor.regionOffset : uint2{0, 0};
    float2 const film = thread.importanceTree.filmPosition;
    std::uint32_t const w = causticGatherMap.cells.width;
    std::uint32_t const h = causticGatherMap.cells.height;
    if (w == 0 || h == 0)
        return;
    auto const clampTo = [](float x, unsigned o, unsigned size) {
        float const p = std::trunc(x) - float(o);
        return p <= 0.f ? 0u : std::min(unsigned(p), size - 1);
    };
    unsigned const px = clampTo(film.x, origin.x, w);
    unsigned const py = clampTo(film.y, origin.y, h);
    CausticGatherPointList* list = causticGatherMap.list(px, py);
    if (list == nullptr)
        list = causticGatherMap.createList(px, py);

    float const pixelRadius =
        px < causticRadii.width() && py < causticRadii.height() ? causticRadii.at(px, py) : kMinCausticRadius;
    float const radius = std::max(pixelRadius, kMinCausticRadius);
    float const minRadius = std::max(kMinRadiusShare * radius, kMinCausticRadius);
    float const spacing = kSpacingScale * radius;
    float3 const position = narrow(v.position);
    SpecF photons;
    bool found = false;
    CausticGatherPoint* point = nullptr;
    if (list != nullptr) {
        TangentFrame const frame(v.geometricNormal);
        list->addGatherPoint(position, v.geometricNormal, frame.tangent, frame.bitangent, kGatherColumns, kGatherRows,
                             radius, minRadius, spacing);
        point = list->nearest(position, spacing);
    }
    found = point != nullptr ? evaluatePhotonMapping(photons, *point, v) : evaluatePhotonMapping(photons, v, radius);
    if (found)
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] += photons.v[k] * v.throughput.v[k];
}

} // namespace tq::quelt
