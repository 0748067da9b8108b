#pragma once

// The environments of the four illumination channels with their suns. All
// objects are embedded and reused from update to update; the scene's fixed
// instances refer to them. What the solvers read of them is the
// EnvironmentSystem record (engine/base).

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/environment_system.h"
#include "engine/base/update_flags.h"
#include "engine/environment/environment.h"
#include "engine/environment/image_dome.h"
#include "engine/geometry/surfaces.h"
#include "engine/materials/material_catalogue.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

class Instance;
class Scene;

struct SceneAtmosphereData {
    SceneAtmosphereData();
    SceneAtmosphereData(SceneAtmosphereData const&) = delete;
    SceneAtmosphereData& operator=(SceneAtmosphereData const&) = delete;
    ~SceneAtmosphereData();

    // Re-initialises the sun emitter: from the sun node when there is one,
    // else from this channel's sky dome when that is the environment (the
    // sky supplies its own sun), else from nothing. The emitter takes its
    // radiance from the linked environment.
    void updateSunEmitter(quelt_sdk::Node sun, Environment* environment);

    ColorDome colorDome;
    Ibl ibl;
    HosekSky hosekSky;
    DiskSurface sunDisk;
    EmitterDirectional sunEmitter;
    Instance* sunInstance = nullptr;
    Instance* iblInstance = nullptr;
};

class SceneEnvironmentSystem {
public:
    struct IblOverride {
        quelt_sdk::Node environment;
        quelt_sdk::Node image;
    };

    SceneEnvironmentSystem();
    SceneEnvironmentSystem(SceneEnvironmentSystem const&) = delete;
    SceneEnvironmentSystem& operator=(SceneEnvironmentSystem const&) = delete;
    ~SceneEnvironmentSystem();

    // Rebuilds all four channels from the environment and sun nodes: the
    // atmosphere's fixed instances are deleted and made again as needed.
    // Always true.
    bool set(Scene& scene, quelt_sdk::Node environment, quelt_sdk::Node sun, UpdateFlags& flags);
    // Sets up channel c and returns its environment.
    Environment* setAtmosphere(Scene& scene, quelt_sdk::Node environment, quelt_sdk::Node image,
                               quelt_sdk::Node sun, EnumTypeIllumination channel);
    Environment* setAtmosphere(Scene& scene, IblOverride const& iblOverride, quelt_sdk::Node sun,
                               EnumTypeIllumination channel);

    // Forgets the environment node and the fixed instances and points every
    // channel at the default dome.
    void reset();

    quelt_sdk::Node environmentNode;
    EnvironmentSystem system;
    Array<SceneAtmosphereData, illuminationChannelCount> atmospheres;
    ColorDome defaultDome;
};

} // namespace tq::quelt
