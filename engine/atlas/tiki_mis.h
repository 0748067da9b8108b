#pragma once

// What the multiple-importance weights of the Atlas integrator share: the
// specular test of a lobe, the largest lane of a spectral weight, the parent
// of a vertex with pass-through surfaces skipped, the hit record of an
// emitter vertex for the direct-light density, and the end-B record of a
// connection. The weights themselves are members of the solver
// (tiki_mis_*.cpp).

#include "engine/atlas/guiding_manager.h"
#include "engine/atlas/guiding_records.h"
#include "engine/atlas/node_tree.h"
#include "engine/atlas/tree_connection.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace mis {

// Every emitter may be chosen by direct lighting.
inline constexpr std::uint64_t kAllEmitters = ~std::uint64_t(0);
// Direct-light densities below this (1e-24 in single precision) cannot be
// told from a point the sampler never produces.
inline constexpr double kMinDirectLightPdf = 1.0000000195414814e-24;
// Emission densities below this (1e-6 in single precision) count as none.
inline constexpr double kMinEmissionPdf = 9.999999974752427e-07;

// Lanes of a medium whose extinction is at most this scatter nothing.
inline constexpr float kMinExtinction = 1e-24f;

// Scattering over extinction per lane.
inline void albedoOf(SpecF& albedo, SpecF const& scattering, SpecF const& extinction) noexcept
{
    for (unsigned k = 0; k < 8; ++k)
        albedo.v[k] = extinction.v[k] > kMinExtinction ? scattering.v[k] / extinction.v[k] : 0.f;
}

// No strategy joins two vertices at a mirror-like lobe: its density is not
// one a connection can reproduce.
inline bool isSpecular(float smoothness) noexcept
{
    return std::fabs(smoothness) > NodeBranch::kSpecularSmoothness;
}
inline bool isSpecular(NodeBranch const& b) noexcept
{
    return isSpecular(b.smoothness);
}

inline float max8(SpecF const& x) noexcept
{
    return *std::max_element(x.v, x.v + 8);
}

// The vertex the segment ending at v started from; null for a root.
inline NodeTree const* parentOf(NodeTree const& v) noexcept
{
    return v.producingBranch().origin;
}

// The emitter vertex as the direct-light density query wants its hit.
inline Impact hitOf(NodeTree const& e) noexcept
{
    Impact hit;
    hit.normal = e.geometricNormal;
    hit.uv = e.uv;
    hit.element = e.element;
    hit.instance = e.instance != nullptr ? e.instance->index : e.instanceIndex;
    return hit;
}

// Whether the camera path, continued from a vertex along a lobe of
// smoothness `smoothness` (to the vertex's own side when `reflects`), counts
// a hit on `instance`. The camera side passes an instance hidden from its
// ray, so the emitter-hit strategy does not exist for a light hidden so: the
// other strategies share its light without it.
inline bool continuationSees(Instance const* instance, float smoothness, bool reflects) noexcept
{
    if (instance == nullptr)
        return true;
    Flags const needed = vertex_generation::visibilitySwitch(smoothness, reflects);
    return needed == 0 || (instance->flags & needed) != 0;
}

// Points and other emitters a ray cannot hit have no emitter-hit strategy.
inline bool isAreaZero(Instance const* instance) noexcept
{
    return instance != nullptr && instance->intersector != nullptr && instance->intersector->onIsAreaZero();
}

// The emitters a region lets direct lighting choose at a vertex of its
// class; every emitter without a region.
inline std::uint64_t regionMask(guiding::ViewportRegion const* region, bool primary) noexcept
{
    if (region == nullptr)
        return kAllEmitters;
    return primary ? region->activePrimary : region->activeDeeper;
}

// How much more often than uniformly a guided sun starts its light paths
// through the disc cell that the segment from its point to `receiver`
// crosses; 1 for every emitter that is not a guided sun. Every strategy
// whose light subpath starts on the sun carries this factor.
inline double directionalDensity(guiding::Manager const& g, SceneRenderData const& data, std::uint32_t listIndex,
                                 double3 const& emitterPoint, double3 const& receiver)
{
    std::uint32_t const sun = g.directionalRecordOf(listIndex);
    if (sun == guiding::Manager::kNone || sun >= g.directionalEmitters.size)
        return 1.0;
    return g.directionalEmitters[sun].computePdf(emitterPoint, receiver, data.sphereCentre, data.inverseSphereRadius);
}

} // namespace mis

// The end-B record of a connection: the signed cosine there, the vertex or
// emitter point it ends on, and the evaluations at that end.
struct TreeEval {
    double cosine = 0.0;
    RadianceNode const* radianceNode = nullptr;
    EmitterSample const* emitterSample = nullptr;
    MaterialEvaluateBPT const* evaluation = nullptr;

    static TreeEval endB(TreeConnection const& c) noexcept
    {
        return TreeEval{c.cosineB, c.radianceNode, c.emitterSample, &c.evaluationB};
    }
};

} // namespace tq::quelt
