// Emitter hits of the camera-side path: the radiance a vertex on an emitter
// or in the environment receives, weighted by the bounce budget, the
// caustic-path weight, multiple importance sampling and the emitter's own
// multipliers; and the record that the emitter reached the image region of
// the vertex before it.

#include "engine/solvers/tiki.h"

#include "engine/atlas/bounce_budget.h"
#include "engine/atlas/tiki_trace_common.h"
#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/environment/environment.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

namespace tq::quelt {

namespace {

// Rays arriving closer to the surface plane than this see nothing of an
// emitter (1e-6 in single precision).
constexpr double kMinArrival = 9.999999974752427e-07;
// Weights below this are no contribution.
constexpr float kMinWeight = 1e-9f;
// The environment roles a lookup may name.
constexpr std::uint32_t kRoles = 4;

float3 narrow(double3 const& d) noexcept
{
    return float3{float(d.x), float(d.y), float(d.z)};
}

} // namespace

bool Tiki::reachEmitter(SpecF& L, TikiThread& thread, ImportanceNode const& v, EnumTypeIllumination role) const
{
    if (scene == nullptr || spectralTable.size == 0)
        return false;
    NodeBranch const& b = v.branch;
    if (b.nested.scattering != nullptr)
        return false;

    // The trace already ended this branch with the budget's chance f from
    // these counts; a hit that survives the same test again is raised by
    // 1 / (1 - f), so that emitter hits fade as direct lighting does. Behind
    // a medium vertex the trace made no such test.
    double r = 0.0;
    if (!tiki_trace::survivesBudget(r, thread.sampler, b.bounces, parameters.bouncesDiffuse,
                                    parameters.bouncesSpecular))
        return false;
    float const f = bounce_budget::endChance(b.bounces, parameters.bouncesDiffuse, parameters.bouncesSpecular);
    bool const afterMedium = b.origin != nullptr && b.origin->kind == nodeMedium;
    float const w = f > 0.f && !afterMedium ? 1.f / (1.f - f) : 1.f;

    if (!(dot(widen(v.geometricNormal), b.direction) <= -kMinArrival))
        return false;

    SpectralConversion::VectorizedData const& spectra = spectralTable[iterations % spectralTable.size];
    float3 const direction = narrow(b.direction);
    Emitter const* emitter = v.material != nullptr && (v.material->flags & isEmitter) != 0
                                 ? static_cast<Emitter const*>(v.material)
                                 : nullptr;
    if ((v.flags & nodeEnvironment) != 0 && v.environmentEmitterHit == 0) {
        if (std::uint32_t(role) >= kRoles)
            return false;
        Environment const* environment = scene->environmentSystem.environments[role];
        if (environment == nullptr)
            return false;
        environment->onRadianceByHit(L, spectra, direction, thread.importanceTree.filmPosition, role);
    } else {
        if (emitter == nullptr || v.materialContext == nullptr)
            return false;
        emitter->onRadianceByHit(L, *v.materialContext, direction);
    }
    std::uint16_t const lightFlags = emitter != nullptr ? emitter->lightFlags : 0;
    if ((lightFlags & sourceUnitPlainColor) != 0)
        for (unsigned k = 0; k < 8; ++k)
            L.v[k] *= thread.importanceTree.inverseCameraWeight.v[k];

    float W = computeWeightCausticPathReachEmitter(v) * w;
    if ((lightFlags & otherEnvironment) == 0)
        W *= computeMisImpactEmitter(thread, v, L);
    if (!(W >= kMinWeight))
        return false;
    if ((lightFlags & weightedContribution) != 0) {
        NodeBranch const& producing = v.producingBranch();
        if (producing.origin == nullptr || producing.origin->kind != nodeCamera)
            W *= emitter->diffuseWeight +
                 (emitter->specularWeight - emitter->diffuseWeight) * bounce_budget::smoothShare(producing.smoothness);
    }
    for (float& x : L.v)
        x *= W;

    tiki_trace::markEmitterSeen(v);
    return true;
}

} // namespace tq::quelt
