/*
 * Sizes the emitter record arrays and answers live-light queries from the SDK scene made at
 * construction. getLiveLightsGroups walks from the settings to the groups, and a missing link
 * gives an empty list. Positions in that list are the indices liveMultiplier expects.
 */
#include "engine/base/render_data.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/scene.h"

#include <cmath>

namespace tq::quelt {

SceneRenderData::SceneRenderData() : sdkScene(impl_createScene()) {}

// The record arrays release each record's own area array with the record.
SceneRenderData::~SceneRenderData() = default;

void SceneRenderData::create(unsigned int emitterCount, unsigned int excludedCount)
{
    if (!emitters.create(emitterCount))
        emitters.free();
    if (!excludedEmitters.create(excludedCount))
        excludedEmitters.free();
}

quelt_sdk::InputVector SceneRenderData::getLiveLightsGroups() const
{
    quelt_sdk::InputVector result;
    if (sdkScene.isNull())
        return result;
    quelt_sdk::Node const settings(sdkScene.get()->settings(false));
    if (settings.isNull())
        return result;
    quelt_sdk::Node const liveLights = settings.findInput("liveLights").asNode();
    if (liveLights.isNull())
        return result;
    quelt_sdk::Input const groups = liveLights.findInput("groups");
    if (groups.isNull())
        return result;
    unsigned long long const count = groups.inputCount();
    // Skipping empty groups shifts later ones down: if only scene groups 0 and 2 have elements,
    // group 2 gets number 1.
    for (unsigned long long i = 0; i < count; ++i) {
        quelt_sdk::Input const group = groups.input(i);
        if (group.input("elements").inputCount() >= 1)
            result.push_back(group);
    }
    return result;
}

float clampLiveMultiplier(float value) noexcept
{
    if (value >= 1000.f)
        return 1000.f;
    // The negated comparison also catches NaN, which fails every ordered comparison; value < 0
    // would let it through.
    if (!(value >= 0.f))
        return 0.f;
    return value;
}

float SceneRenderData::liveMultiplier(quelt_sdk::InputVector groups, unsigned int index) const
{
    // An index of noRecordNumber lands here too, leaving the light unscaled.
    if (index >= groups.size())
        return 1.f;
    return clampLiveMultiplier(static_cast<float>(groups[index].input("multiplier").asReal(true)));
}

} // namespace tq::quelt
