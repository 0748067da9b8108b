#pragma once

// The environments of the four illumination channels as the solvers read
// them, with the extra emitter disks rays that leave the scene can still
// hit. The engine scene owns and fills it; the environments it points to
// are the scene's own.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/images/image_file_system.h"

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class DiskSurface;
class EmitterDirectional;
class Environment;
class Instance;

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

} // namespace tq::quelt
