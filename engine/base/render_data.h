#pragma once

// What the preparation for a render computes from the engine scene and the
// solvers read while rendering: the emitter records of direct lighting, the
// scene's bounds and bounding sphere, the light groups, and the SDK scene copy
// the live-light queries read.

#include "engine/base/engine_types.h"
#include "engine/base/material_records.h"
#include "engine/sampling/quad_emitter.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

namespace tq::quelt {

class Emitter;
class Instance;

// No number: all bits set.
inline constexpr std::uint32_t noRecordNumber = 0xFFFFFFFFu;

// A small mesh emitter's triangle copied to world space once per render, so
// that direct lighting does not transform its vertices per shadow ray.
struct EmitterTriangleDL {
    float3 vertex0{0.f, 0.f, 0.f};
    float3 vertex1{0.f, 0.f, 0.f};
    float3 vertex2{0.f, 0.f, 0.f};
    // Unit, on the side the triangle emits to.
    float3 normal{0.f, 0.f, 1.f};
    float3 centroid{0.f, 0.f, 0.f};
    // normal · vertex0: the plane is {x : normal · x = planeOffset}.
    float planeOffset = 0.f;
};

// Meshes of at most this many triangles keep world copies of them and are
// sampled by solid angle where they are near.
inline constexpr unsigned maxEmitterTriangles = 32;

// One emitter instance, in `emitters` (sampled by direct lighting) or in
// `excludedEmitters`.
struct InstanceEmitterData {
    Instance* instance = nullptr;
    Emitter* emitter = nullptr;
    // Place in `emitters`; none in `excludedEmitters`.
    std::uint32_t listIndex = noRecordNumber;
    std::uint32_t liveGroup = noRecordNumber;
    // Running number among the sampled suns and directional lights.
    std::uint32_t directionalIndex = noRecordNumber;
    // 1 for a sun or directional light.
    std::uint32_t directional = 0;
    float sceneRadius = 0.f;
    double totalArea = 0.0;
    // 1 / totalArea; 0 when either is below 1e-24.
    double inverseArea = 0.0;
    // Per-element areas in world space, which area sampling divides by.
    Vector<double, true> areas;
    // 1 / totalArea, or 0 when either is below 1e-24: the area density.
    double inverseTotalArea = 0.0;
    // A flat emitter's world centre and unit normal, set before rendering.
    float3 emitterPosition{0.f, 0.f, 0.f};
    float3 emitterNormal{0.f, 0.f, 1.f};
    // A rectangle's corners and edge frame in world space, for sampling it
    // by solid angle; set before rendering.
    QuadEmitter quadEmitter{};
    // A mesh of 1 to maxEmitterTriangles triangles: its triangles in world
    // space, element order; unused otherwise.
    EmitterTriangleDL emitterTriangles[maxEmitterTriangles];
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
    // The visible scene with its sampled emitters; `sphereBounds` without them.
    Bbox bounds = Bbox::empty();
    Bbox sphereBounds = Bbox::empty();
    double3 sphereCentre{0.0, 0.0, 0.0};
    double sphereRadius = 0.0;
    double inverseSphereRadius = 0.0;
    std::uint32_t groupCount = 0;
    // Some visible emitter gives its energy in source units with a plain colour.
    bool hasSourceUnitEmitter = false;
    quelt_sdk::Scene sdkScene;
    // The volumes the camera sits in, innermost order not implied; filled by
    // the path tracer at every start.
    Vector<Instance const*, true> cameraMediums;
};

// The instance an emitter sample lies on; null without a record.
inline Instance const* sampleInstance(EmitterSample const& sample) noexcept
{
    return sample.emitter != nullptr ? sample.emitter->instance : nullptr;
}

// The clamp of one live multiplier: 1000 and above give 1000, below 0 and
// not-a-number give 0.
float clampLiveMultiplier(float value) noexcept;

} // namespace tq::quelt
