#pragma once

// Environments: what a ray that leaves the scene sees in one illumination
// channel.

#include "engine/geometry/surfaces.h"
#include "engine/materials/materials_shells.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class EmitterDirectional;
class ImageFileSystem;
class Instance;
class Intersector;
class Scene;

class Environment {
public:
    Environment() = default;
    Environment(Environment const&) = delete;
    Environment& operator=(Environment const&) = delete;
    virtual ~Environment();

    virtual bool onIsUnidirectional() const;
    // Per-render preparation, after prepareSun.
    virtual void onPrepare(Scene const& scene);
    // The map intersector and emitter material an environment places in the
    // scene; false when it has none.
    virtual bool onGetIntersectorAndEmitter(Intersector*& intersector, Material*& emitter);

    // Records the sun of this render from its instance; null: no sun.
    void prepareSun(Instance const* sun);

    Intersector const* sunIntersector = nullptr;
    EmitterDirectional const* sunEmitter = nullptr;
    Instance const* sunInstance = nullptr;
    // Live-lights group of the environment; all bits set: none.
    std::uint32_t liveGroup = 0xFFFFFFFFu;
    quelt_sdk::Node node;
};

class ColorDome : public Environment {
public:
    bool initialize(quelt_sdk::Node node);
};

class HosekSky : public Environment {
public:
    bool initialize(quelt_sdk::Node node);
};

// The emitter material of an image dome. The dome owns it.
class IblEmitter : public EmitterShell {
public:
    IblEmitter();
};

// The sphere at infinity that carries an image dome's map, placed in the
// scene by a fixed instance of the atmosphere.
class IblSphericalMap : public PendingSurface {
public:
    IblSphericalMap();
};

class Ibl : public Environment {
public:
    // Sets up the dome for one channel from an "imageDome" node and an
    // optional image-path override node, loading through the cache.
    bool initialize(ImageFileSystem& images, quelt_sdk::Node environment, quelt_sdk::Node image,
                    EnumTypeIllumination channel);
    bool onGetIntersectorAndEmitter(Intersector*& intersector, Material*& emitter) override;
    bool mapLoaded() const noexcept { return m_mapLoaded; }

    IblSphericalMap map;
    IblEmitter emitter;

protected:
    bool m_mapLoaded = false;
};

} // namespace tq::quelt
