// Stand-ins for the material, emitter and environment classes. They keep their
// node, read the attributes common to all materials and lights, and answer
// the material interface by producing nothing: no sample, no contribution,
// no emission (zero radiance, light-path density 0). The sky dome and the
// image dome are black (the sky dome does not read its node, the image dome
// does not read its image); the image dome's sun is that of a clear sky.
//
// Their initialisation answers whether the scene can render with them, and
// it can: each stands in the scene as a black surface or a dark light, and
// says so once per render. The image dome never
// counts its map as loaded, as it reads no image, so its map is never placed.

#include "engine/base/instance.h"
#include "engine/environment/environment.h"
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

// The sky dome does not read its node yet: its sky is black and its sun
// (the base's) gives no radiance.
bool HosekSky::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    if (!node.isNull()) {
        static LogOnce notice;
        notice.warning("Sky dome '%s' is black: the sky dome is not built yet, and its sun gives no light.",
                       node.name().buf());
    }
    return true;
}

bool HosekSky::onIsUnidirectional() const
{
    return true;
}

std::uint32_t HosekSky::onRadianceByHit(SpecF& out, VectorizedData const&, float3, float2, EnumTypeIllumination) const
{
    out = specFilled(0.f);
    return noTexel;
}

IblEmitter::IblEmitter() : EmitterShell(quelt_sdk::Node())
{
    flags |= ownedElsewhere;
}

bool Ibl::initialize(ImageFileSystem&, quelt_sdk::Node environment, quelt_sdk::Node image,
                     EnumTypeIllumination)
{
    node = std::move(environment);
    m_mapLoaded = false;
    emitter.node = node;
    quelt_sdk::Node const named = node.isNull() ? image : node;
    if (!named.isNull()) {
        static LogOnce notice;
        notice.warning("Image dome '%s' is black: image domes do not read their image yet (their sun is that of a "
                       "clear sky).",
                       named.name().buf());
    }
    return true;
}

IblSphericalMap::IblSphericalMap() = default;

// The map is placed once its image loaded, which the stand-in never does.
bool Ibl::onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitterOut)
{
    intersector = m_mapLoaded ? &map : nullptr;
    emitterOut = m_mapLoaded ? &emitter : nullptr;
    return m_mapLoaded;
}

bool Ibl::onIsUnidirectional() const
{
    return false;
}

// The sun is that of a clear sky, as with every dome.
void Ibl::onPrepare(Scene const&)
{
    prepareSkyStates(3.0, 0.2);
}

// The image is not read yet: the dome is black.
std::uint32_t Ibl::onRadianceByHit(SpecF& out, VectorizedData const&, float3, float2, EnumTypeIllumination) const
{
    out = specFilled(0.f);
    return noTexel;
}

void Ibl::onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    standardSunRadiance(out, spectral, dirToSun, scale);
}

} // namespace tq::quelt
