#pragma once

// The environments of the four illumination channels with their suns. All
// objects are embedded and reused from update to update; the scene's fixed
// instances refer to them.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/update_flags.h"
#include "engine/environment/environment.h"
#include "engine/environment/image_dome.h"
#include "engine/geometry/surfaces.h"
#include "engine/images/image_file_system.h"
#include "engine/materials/material_catalogue.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt {

class Instance;
class Scene;

// A disc-shaped light that rays leaving the scene can still hit besides the
// sun: its disc, its instance and its light.
struct SunDiskRecord {
    DiskSurface const* disk = nullptr;
    Instance const* instance = nullptr;
    EmitterDirectional const* emitter = nullptr;
};

struct EnvironmentSystem {
    EnvironmentSystem();
    EnvironmentSystem(EnvironmentSystem const&) = delete;
    EnvironmentSystem& operator=(EnvironmentSystem const&) = delete;
    ~EnvironmentSystem();

    // Tests a ray that left the scene against the sun disc of `environment`
    // and then the disc emitters; the first disc hit (sun first, then list
    // order, not the nearest) records itself in `impact` (its element is no
    // longer noIndex). The older integrator's form, in double precision.
    void hitEmitters(Impact& impact, Ray const& ray, Environment const& environment) const;
    // The same for an Embree record: a disc nearer than the record's far
    // distance fills it (far distance, disc coordinates, ids) and answers
    // true; a miss leaves the record untouched.
    bool hitEmitters(RTCRayHit& rayHit, Environment const& environment) const;

    // Never owning: each refers into its channel's atmosphere or to the
    // default dome.
    Array<Environment*, illuminationChannelCount> environments{};
    // Extra emitter disks the environment ray tests also check.
    Vector<SunDiskRecord, true> sunDisks;
    ImageFileSystem imageFileSystem;
};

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
