// The solver base's emitter sampling for the Atlas integrator's path trees,
// over the scene's render data.

#include "engine/solvers/solver_old.h"

#include "engine/atlas/emitter_sample.h"
#include "engine/base/scene_view.h"

namespace tq::quelt {

// With no scene set, returns null and leaves s and rest untouched, so the caller must test the
// pointer before using the sample.
InstanceEmitterData const* SolverOld::generateEmitterSampleForTrace(EmitterSample& s, double& rest, double u,
                                                                    double2 uv) const
{
    return scene != nullptr ? EmitterSampling::generateForTrace(scene->renderData, s, rest, u, uv) : nullptr;
}

// False also covers a solver without a scene; the null test comes first because renderData is
// reached through that pointer.
bool SolverOld::generateEmitterSampleForDL(EmitterSample& s, double u, double2 uv, ImportanceNode const& v,
                                           std::uint64_t mask) const
{
    return scene != nullptr && EmitterSampling::generateForDL(scene->renderData, s, u, uv, v, mask);
}

// Without a scene the density is 0, in step with generateEmitterSampleForDL, which then yields no
// sample. The random manager is not used.
double SolverOld::pdfEmitterAreaSampleDL(NodeTree const& v, Impact const& hit, double3 const& p, bool fromBehind,
                                         std::uint64_t mask, RandomManager* /*random*/) const
{
    return scene != nullptr ? EmitterSampling::pdfAreaSampleDL(scene->renderData, v, hit, p, fromBehind, mask) : 0.0;
}

// Takes the instance and element directly, with no shading point or mask.
double SolverOld::pdfEmitterAreaSample(Instance const& instance, Index element) const
{
    return scene != nullptr ? EmitterSampling::pdfAreaSample(scene->renderData, instance, element) : 0.0;
}

} // namespace tq::quelt
