#pragma once

// The environments of the four illumination channels with their suns. All
// objects are embedded and reused from update to update; the scene's fixed
// instances refer to them.

#include "engine/geometry/surfaces.h"
#include "engine/images/image_file_system.h"
#include "engine/materials/environment.h"
#include "engine/materials/material.h"
#include "engine/scene/engine_types.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

class Instance;

struct SunDiskRecord {
    DiskSurface* disk = nullptr;
    Instance* instance = nullptr;
};

struct EnvironmentSystem {
    Array<Environment*, illuminationChannelCount> environments{};
    Vector<SunDiskRecord, true> sunDisks;
    ImageFileSystem imageFileSystem;
};

struct SceneAtmosphereData {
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

    // Forgets the environment node and points every channel at the default dome.
    void reset();

    quelt_sdk::Node environmentNode;
    EnvironmentSystem system;
    Array<SceneAtmosphereData, illuminationChannelCount> atmospheres;
    ColorDome defaultDome;
};

} // namespace tq::quelt
