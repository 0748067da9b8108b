#pragma once

// Environments: what a ray that leaves the scene sees in one illumination
// channel.

#include "engine/geometry/surfaces.h"
#include "engine/intersect/surface_samples.h"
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

    // The texel index of an environment without an image to point into.
    static constexpr std::uint32_t noTexel = 0xFFFFFFFFu;
    // Radiance arriving from the unit world direction `direction` at the
    // path's wavelengths; `pixel` is the film position of the path's pixel.
    // Returns the texel of the direction in the image dome's map, or noTexel.
    virtual std::uint32_t onRadianceByHit(SpecF& radiance, VectorizedData const& spectral, float3 direction,
                                          float2 pixel, EnumTypeIllumination role) const = 0;
    // Density of a direct-lighting sample; −1 for an environment that
    // direct lighting does not sample.
    virtual float onComputePdfAreaSampleDL(PdfEmitterDL const& query, float2 uv) const;
    // Radiance of the sun disc toward `toSun`; the base has no sun: 0.
    virtual void onComputeSunRadiance(SpecF& radiance, VectorizedData const& spectral, float3 toSun,
                                      float scale) const;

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
    std::uint32_t onRadianceByHit(SpecF& radiance, VectorizedData const& spectral, float3 direction, float2 pixel,
                                  EnumTypeIllumination role) const override;
};

class HosekSky : public Environment {
public:
    bool initialize(quelt_sdk::Node node);
    std::uint32_t onRadianceByHit(SpecF& radiance, VectorizedData const& spectral, float3 direction, float2 pixel,
                                  EnumTypeIllumination role) const override;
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
    std::uint32_t onRadianceByHit(SpecF& radiance, VectorizedData const& spectral, float3 direction, float2 pixel,
                                  EnumTypeIllumination role) const override;
    bool mapLoaded() const noexcept { return m_mapLoaded; }

    IblSphericalMap map;
    IblEmitter emitter;

protected:
    bool m_mapLoaded = false;
};

} // namespace tq::quelt
