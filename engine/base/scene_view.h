#pragma once

// What the solvers, the environments and the raster preview read of the
// engine scene, without the scene itself: references to the scene's own
// members, made once when the scene is made, so they always show its current
// state (an update between renders changes what they refer to, never where
// they point). Plain references, no calls: the path stages read instances,
// clip planes and the space partition per ray.
//
// Only the scene's owners (the render core that makes it, the SDK engine
// that fills it) include the engine scene itself; every other family reads
// it through this view.

#include "engine/base/environment_system.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/material.h"
#include "engine/base/render_data.h"
#include "engine/base/space_partition.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

namespace tq::quelt {

class Camera;
class ColorDome;

// An engine list of pointers: each typed list owns what it holds.
template <class T>
using List = Vector<T*, true>;

// The scene's central lists begin with reserved slots: `intersectors` 2
// (ground plane, debug cylinder), `instances` 10 (fixed instances of the
// ground plane and the atmospheres) and `materials` 10 (the default material
// and the environment materials beside the fixed instances).
inline constexpr std::uint64_t reservedIntersectorSlots = 2;
inline constexpr std::uint64_t reservedInstanceSlots = 10;
inline constexpr std::uint64_t reservedMaterialSlots = 10;

// One illumination channel's own environments and fixed instances. Which of
// them the channel uses is whichever the environment system's entry for the
// channel points to; the instances are null while the channel has none.
struct AtmosphereView {
    ColorDome const* colorDome = nullptr;
    Environment const* ibl = nullptr;
    Instance* const* sunInstance = nullptr;
    Instance* const* iblInstance = nullptr;
};

struct SceneView {
    // The active camera (the thin- or thick-lens camera the scene embeds).
    Camera* const& camera;
    // The material of surfaces without one, the material that lets rays pass
    // and the one shadow rays meet at surfaces they must judge.
    Material const& fallbackMaterial;
    Material const& passThroughMaterial;
    Material const& shadowMaterial;
    List<Intersector> const& intersectors;
    List<Instance> const& instances;
    List<Material> const& materials;
    Vector<ClipPlaneFinal, true> const& clipPlaneData;
    // The solvers write only the camera's media into it, before their paths
    // start.
    SceneRenderData& renderData;
    EnvironmentSystem const& environmentSystem;
    Array<AtmosphereView, illuminationChannelCount> atmospheres{};
    SpacePartition const& spacePartition;
    quelt_sdk::Scene const& sdkScene;
    // Camera paths prepare per-lane exposure reciprocals for emitters whose
    // radiance is compensated for the camera exposure.
    bool const& exposureCompensation;

    // Null when the list holds no slot or the slot is empty.
    Intersector* groundPlaneIntersector() const { return intersectors.size > 0 ? intersectors[0] : nullptr; }
    Instance* groundPlaneInstance() const { return instances.size > 0 ? instances[0] : nullptr; }
};

} // namespace tq::quelt
