// Whether anything lies beyond the last diffuse bounce. A path gathers light
// in three ways: emission of a surface it hits, the environment when it
// escapes, and direct light at each vertex, which the bounce limits discard
// once the count of the vertex's kind of scattering is spent. In a scene
// whose surfaces only scatter diffusely and where nothing that can be hit or
// escaped into shines, the sample that spends the last diffuse bounce leaves
// nothing for the rest of the path to add.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/environment/environment.h"
#include "engine/base/material.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/scene_view.h"
#include "engine/base/update_flags.h"

namespace tq::quelt::rireri::cpu {

namespace {

// A surface that neither shines nor scatters other than diffusely:
// reflection only, every lobe of smoothness 0, no volume inside.
bool onlyDiffuse(Material const* material)
{
    if (material == nullptr)
        return true;
    return !(material->flags & isEmitter) && material->lowestSmoothness == 0.f &&
           material->highestSmoothness == 0.f && !(material->sides & (sideTransmits | sideDielectricSubstrate)) &&
           !material->onDefineVolume();
}

bool onlyDiffuse(Instance const& instance)
{
    if (instance.emitterData != nullptr || !onlyDiffuse(instance.material))
        return false;
    for (Material const* material : instance.materialsPerElement)
        if (!onlyDiffuse(material))
            return false;
    return true;
}

bool dark(float3 c)
{
    return !(c.x > 0.f) && !(c.y > 0.f) && !(c.z > 0.f);
}

// The channel's environment is the plain colour dome, black, without a sun.
bool darkChannel(SceneView const& scene, unsigned channel)
{
    AtmosphereView const& atmosphere = scene.atmospheres[channel];
    return scene.environmentSystem.environments[channel] == atmosphere.colorDome &&
           *atmosphere.sunInstance == nullptr && dark(atmosphere.colorDome->horizonRadiance) &&
           dark(atmosphere.colorDome->zenithRadiance);
}

} // namespace

bool Solver::NothingBeyondDiffuseLimit(SceneView const& scene)
{
    if (drawNormalsOrTangentFrames() || scene.renderData.cameraMediums.size != 0)
        return false;
    for (unsigned c = 0; c < illuminationChannelCount; ++c)
        if (!darkChannel(scene, c))
            return false;
    SpacePartition const& partition = scene.spacePartition;
    if (partition.groundIntersector != nullptr && partition.groundInstance != nullptr &&
        !onlyDiffuse(*partition.groundInstance))
        return false;
    // Every surface a ray can meet: what the ray-tracing scene holds.
    for (std::uint64_t j = reservedInstanceSlots; j < scene.instances.size; ++j) {
        Instance const* instance = scene.instances[j];
        if (instance != nullptr && instance->embreeInstanceId != RTC_INVALID_GEOMETRY_ID && !onlyDiffuse(*instance))
            return false;
    }
    return true;
}

} // namespace tq::quelt::rireri::cpu
