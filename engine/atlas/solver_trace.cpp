// Tracing one branch of a path tree: the ray through the scene, a
// scattering event where the branch's medium stops it first, else the
// vertex at the surface it reaches, going on past surfaces that are hidden
// from the ray or passed by the nesting rules.

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/sampling/random_manager.h"
#include "engine/base/scene_view.h"
#include "engine/solvers/solver_old.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

using namespace vertex_generation;

// The preset distance of every intersection: nothing was hit.
constexpr double kNoHit = 1e24;
// Below this total lane weight a chromatic medium chooses its lanes evenly.
constexpr double kMinLaneWeight = 1e-16;
// Attenuations up to this are none.
constexpr float kMinAttenuation = 1e-24f;
// A ray that passes more surfaces than a tree has vertices ends.
constexpr unsigned kMaxPassedSurfaces = 512;

// Where a branch's medium stops it: the distance, and for a chromatic
// medium the chances of each wavelength lane having chosen it. Sampled once
// per branch, so passing a hidden surface does not give the medium a second
// chance to stop the ray before it.
struct FreePath {
    double distance = std::numeric_limits<double>::infinity();
    SpecF lanes = specFilled(kEvenLane);
};

FreePath sampleFreePath(NodeBranch const& b, SpecF const& parentThroughput, RandomManager& random)
{
    FreePath path;
    NestedBranch const& medium = b.nested;
    SpecF const& sigma = *medium.attenuation;
    if (medium.mediumKind == mediumRandomWalk) {
        SpecF const& scattering = *medium.scattering;
        double w[8];
        double sum = 0.0;
        for (unsigned k = 0; k < 8; ++k) {
            double const albedo = sigma.v[k] > kMinAttenuation ? double(scattering.v[k]) / sigma.v[k] : 0.0;
            w[k] = albedo * parentThroughput.v[k] * b.weight.v[k];
            sum += w[k];
        }
        for (unsigned k = 0; k < 8; ++k)
            path.lanes.v[k] = sum > kMinLaneWeight ? float(w[k] / sum) : kEvenLane;
        double const u1 = random.uniformDouble();
        unsigned lane = 7;
        double running = 0.0;
        for (unsigned k = 0; k < 8; ++k) {
            running += path.lanes.v[k];
            if (running > u1) {
                lane = k;
                break;
            }
        }
        double const u2 = random.uniformDouble();
        if (sigma.v[lane] > 0.f)
            path.distance = -std::log(1.0 - u2) / double(sigma.v[lane]);
        return path;
    }
    double mean = 0.0;
    for (float v : sigma.v)
        mean += v;
    mean /= 8.0;
    double const u = random.uniformDouble();
    if (mean > 0.0)
        path.distance = std::max(std::log(1.0 - u) / -mean, kMinFreePath);
    return path;
}

// The loop both sides share. `make(stop, vertex, impact, lanes)` fills the
// vertex just handed out at a hit.
template <class Tree, class Node, class Make>
Node* traceBranch(Tree& tree, Node& parent, RandomManager& random, NodeBranch const& b, Ray const& ray,
                  SceneView const& scene, float tmin, bool cameraRay, bool greyScattersOnMiss, Make&& make)
{
    NestedBranch const& medium = b.nested;
    bool const scattering = medium.scattering != nullptr && medium.attenuation != nullptr;
    bool const chromatic = scattering && medium.mediumKind == mediumRandomWalk;
    FreePath free;
    bool sampled = false;
    for (unsigned passed = 0; passed < kMaxPassedSurfaces; ++passed) {
        Impact impact;
        impact.distance = kNoHit;
        impact.element = noIndex;
        scene.spacePartition.intersect(impact, ray, tmin, cameraRay);
        bool const hit = impact.element != noIndex;

        SpecF const* lanes = nullptr;
        if (scattering && (hit || chromatic || greyScattersOnMiss)) {
            if (!sampled) {
                free = sampleFreePath(b, parent.throughput, random);
                sampled = true;
            }
            double const limit = hit ? impact.distance : (chromatic ? std::numeric_limits<double>::max() : kNoHit);
            if (free.distance < limit)
                return tree.generateNodeOnMedium(parent, ray, impact, b, free.distance, free.lanes);
            if (chromatic)
                lanes = &free.lanes;
        }

        Node& v = tree.extend(parent, b);
        if (v.depth == -1)
            return nullptr;
        bool stop = true;
        if (Node* made = make(stop, v, impact, lanes))
            return made;
        if (stop || !hit)
            return nullptr;
        tmin = float(impact.distance);
    }
    return nullptr;
}

} // namespace

ImportanceNode* SolverOld::traceImportance(ImportanceTree& tree, ImportanceNode& parent, RandomManager& random,
                                           SpectralConversion::VectorizedData const& spectra,
                                           NodeBranch const& branch) const
{
    if (scene == nullptr || camera == nullptr)
        return nullptr;
    SceneView const& s = *scene;
    Camera const& c = *camera;
    Ray ray;
    parent.generateRayUsingBranch(ray, branch);
    bool const cameraRay = parent.kind == nodeCamera;
    return traceBranch(tree, parent, random, branch, ray, s, 0.f, cameraRay, true,
                       [&](bool& stop, ImportanceNode& v, Impact const& impact, SpecF const* lanes) {
                           return tree.generateNodeOnImpact(stop, v, random, spectra, s, c, ray, impact, branch,
                                                            lanes);
                       });
}

RadianceNode* SolverOld::traceRadiance(RadianceTree& tree, RadianceNode& parent, RandomManager& random,
                                       SpectralConversion::VectorizedData const& spectra, NodeBranch const& branch,
                                       double3 const* origin) const
{
    if (scene == nullptr)
        return nullptr;
    SceneView const& s = *scene;
    Ray ray;
    parent.generateRayUsingBranch(ray, branch, origin);
    // A ray leaving the scene through a grey medium never scatters.
    return traceBranch(tree, parent, random, branch, ray, s, 0.f, false, false,
                       [&](bool& stop, RadianceNode& v, Impact const& impact, SpecF const* lanes) {
                           return tree.generateNodeOnImpact(stop, v, random, spectra, s, ray, impact, branch, lanes);
                       });
}

} // namespace tq::quelt
