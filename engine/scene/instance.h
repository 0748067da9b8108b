#pragma once

// A placed intersector. Only what the scene container and the intersector
// interface read is here yet; transforms, materials and render flags grow
// with the instance update.

#include "engine/scene/engine_types.h"

#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Intersector;
struct InstanceEmitterData;

class Instance {
public:
    Instance() = default;
    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;
    virtual ~Instance() = default;

    Intersector* intersector = nullptr;
    quelt_sdk::Path path;
    Matrix4d matrix = Matrix4d::identity();
    // The direct-light record of an emitting instance, owned by the scene's
    // render data; null otherwise.
    InstanceEmitterData* emitterData = nullptr;
    Flags flags = 0;
};

} // namespace tq::quelt
