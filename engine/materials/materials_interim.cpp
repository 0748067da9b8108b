// Stand-ins for the material and emitter classes. They keep their
// node, read the attributes common to all materials and lights, and answer
// the material interface by producing nothing: no sample, no contribution,
// no emission (zero radiance, light-path density 0).
//
// Their initialisation answers whether the scene can render with them, and
// it can: each stands in the scene as a black surface or a dark light, and
// says so once per render.

#include "engine/base/instance.h"
#include "engine/materials/materials_shells.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <utility>

namespace tq::quelt {

MaterialShell::MaterialShell(quelt_sdk::Node node_) : Material(std::move(node_))
{
    initializeCommon(node);
}

void MaterialShell::onPrepare()
{
    flags |= prepared;
}

void MaterialShell::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void MaterialShell::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

void EmitterShell::onPrepare()
{
    flags |= prepared;
}

void EmitterShell::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterShell::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

double EmitterShell::onTrace(SpecF&, double3&, double3&, double3&, TangentFrame const&, double2) const
{
    return 0.0;
}

bool EmitterShell::onRadianceRequireChannelsUV() const
{
    return false;
}

void EmitterShell::onRadianceByHit(SpecF& radiance, MaterialContext const&, float3) const
{
    radiance = specFilled(0.f);
}

void EmitterShell::onTraceRadiance(SpecF& radiance, VectorizedData const&, EmitterSample const&, float3,
                                   float2 const*) const
{
    radiance = specFilled(0.f);
}

} // namespace tq::quelt
