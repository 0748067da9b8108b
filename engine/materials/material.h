#pragma once

// The engine's material classes as far as the scene container and the
// intersectors rely on them. The shading itself grows with the material work;
// what is here are the fields and flags the scene reads and sets.

#include "engine/scene/engine_types.h"
#include "engine/scene/uv_index.h"

#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class Environment;

// Bits of Material::flags.
enum MaterialFlag : Flags {
    // The material emits light.
    materialEmitter = 1u << 0,
    // An environment owns the material (an image dome's emitter): the scene
    // refers to it but never destroys it.
    materialEnvironmentOwned = 1u << 1,
    // The material belongs to an environment other than the illumination one.
    materialOtherEnvironment = 1u << 2,
};

class Material {
public:
    explicit Material(quelt_sdk::Node node);
    Material(Material const&) = delete;
    Material& operator=(Material const&) = delete;
    virtual ~Material();

    quelt_sdk::Node node;
    // Picking reports it in preference to `node`; empty after construction.
    quelt_sdk::Node smartNode;
    std::uint32_t index = noIndex;
    quelt_sdk::Node uvSourceNode;
    quelt_sdk::UVIndex uvIndex = 0;
    Flags flags = 0;
};

class Emitter : public Material {
public:
    explicit Emitter(quelt_sdk::Node node);
    virtual bool onIsSun() const;
};

// Diffuse reflection; the scene's fallback material is one built on no node.
class MaterialLambert : public Material {
public:
    explicit MaterialLambert(quelt_sdk::Node node);
    // `fallback` serves when the "reflectance" input gives nothing.
    bool initialize(Rgb fallback);

    Rgb reflectance{0.f, 0.f, 0.f};
};

// Lets rays through unchanged.
class MaterialBoolean : public Material {
public:
    explicit MaterialBoolean(quelt_sdk::Node node);
};

class MaterialShadow : public Material {
public:
    MaterialShadow();
};

// The directional emitter of a sun or a directional light. While `environment`
// is set, its radiance comes from that environment.
class EmitterDirectional : public Emitter {
public:
    EmitterDirectional();
    explicit EmitterDirectional(quelt_sdk::Node node);
    bool initialize(quelt_sdk::Node node);
    bool onIsSun() const override;

    Environment* environment = nullptr;
};

// The standard materials ("conductor", "dielectric", ... and their derived
// types): MaterialStd serves the CPU path tracer, MaterialLayer every other
// solver. Both rebuild from their node and can fail, saying why.
class MaterialStd : public Material {
public:
    explicit MaterialStd(quelt_sdk::Node node);
    bool initialize();
};

class MaterialLayer : public Material {
public:
    explicit MaterialLayer(quelt_sdk::Node node);
    bool initialize();
};

// An emitting surface: "emitter" and "areaLight" nodes.
class EmitterArea : public Emitter {
public:
    explicit EmitterArea(quelt_sdk::Node node);
    bool initialize();
};

class EmitterPoint : public Emitter {
public:
    explicit EmitterPoint(quelt_sdk::Node node);
    bool initialize();
};

// A spot light: a point emitter limited to a cone.
class EmitterCone : public Emitter {
public:
    explicit EmitterCone(quelt_sdk::Node node);
    bool initialize();
};

// A point emitter shaped by a measured intensity profile.
class EmitterIES : public Emitter {
public:
    explicit EmitterIES(quelt_sdk::Node node);
    bool initialize();
};

class MaterialVolumetric : public Material {
public:
    explicit MaterialVolumetric(quelt_sdk::Node node);
    bool initialize();
};

// A blend of other materials, found by their nodes in the scene's map.
class MaterialComposition : public Material {
public:
    explicit MaterialComposition(quelt_sdk::Node node);
    bool initialize(ds::HashMap<quelt_sdk::Node, Material*> const& materialsByNode);

    // The blended materials, in the order of the node's "materials" list.
    Vector<Material*, true> materials;
};

} // namespace tq::quelt
