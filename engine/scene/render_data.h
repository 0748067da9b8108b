#pragma once

// What the preparation for a render computes from the engine scene and the
// solvers read while rendering: the emitter records of direct lighting, the
// scene's bounds and bounding sphere, the light groups, and the SDK scene copy
// the live-light queries read.

#include "engine/scene/engine_types.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

namespace tq::quelt {

class Instance;
class Material;

// One emitter instance of direct lighting.
struct InstanceEmitterData {
    Instance* instance = nullptr;
    Material* material = nullptr;
    std::int32_t position = -1;     // place in `emitters`
    std::int32_t sunPosition = -1;  // number among the sun-like emitters
    std::int32_t group = -1;        // light group
    std::uint32_t sun = 0;          // 1 for a sun-like emitter
    double totalArea = 0.0;
    // Per-element areas in world space, which area sampling divides by.
    Vector<double, true> areas;
    // 1 / totalArea, or 0 when either is below 1e-24: the area density.
    double inverseTotalArea = 0.0;
    // A flat emitter's world centre and unit normal, set before rendering.
    float3 emitterPosition{0.f, 0.f, 0.f};
    float3 emitterNormal{0.f, 0.f, 1.f};
};

class SceneRenderData {
public:
    SceneRenderData();
    SceneRenderData(SceneRenderData const&) = delete;
    SceneRenderData& operator=(SceneRenderData const&) = delete;
    ~SceneRenderData();

    // Replaces both record arrays by that many default records; an array
    // whose allocation fails is left empty.
    void create(unsigned int emitterCount, unsigned int excludedCount);
    // The live-light groups that have elements, in order: positions in the
    // result are the group numbers.
    quelt_sdk::InputVector getLiveLightsGroups() const;
    // The multiplier of group `index`, clamped to [0, 1000]; 1 past the end.
    float liveMultiplier(quelt_sdk::InputVector groups, unsigned int index) const;

    Vector<InstanceEmitterData, false> emitters;
    Vector<InstanceEmitterData, false> excludedEmitters;
    Bbox bounds = Bbox::empty();
    Bbox sphereBounds = Bbox::empty();
    double3 sphereCentre{0.0, 0.0, 0.0};
    double sphereRadius = 0.0;
    double inverseSphereRadius = 0.0;
    std::uint32_t groupCount = 0;
    quelt_sdk::Scene sdkScene;
};

// The clamp of one live multiplier: 1000 and above give 1000, below 0 and
// not-a-number give 0.
float clampLiveMultiplier(float value) noexcept;

} // namespace tq::quelt
