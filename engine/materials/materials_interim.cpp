// Stand-ins for the material, emitter and environment classes. They keep their
// node and the fields the scene reads, but shade nothing yet: no BSDF lobes,
// no emission, no sky model. Their initialisation succeeds because there is
// nothing to build; the image dome counts its map as loaded exactly when the
// image file it names exists, without reading the image.

#include "engine/materials/environment.h"
#include "engine/materials/material.h"

#include "core/system/tq_fs.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <utility>

namespace tq::quelt {

Material::Material(quelt_sdk::Node node_) : node(std::move(node_)) {}

Material::~Material() = default;

Emitter::Emitter(quelt_sdk::Node node_) : Material(std::move(node_))
{
    flags |= materialEmitter;
}

bool Emitter::onIsSun() const
{
    return false;
}

MaterialLambert::MaterialLambert(quelt_sdk::Node node_) : Material(std::move(node_)) {}

bool MaterialLambert::initialize(Rgb fallback)
{
    reflectance = fallback;
    return true;
}

MaterialBoolean::MaterialBoolean(quelt_sdk::Node node_) : Material(std::move(node_)) {}

MaterialShadow::MaterialShadow() : Material(quelt_sdk::Node()) {}

EmitterDirectional::EmitterDirectional() : Emitter(quelt_sdk::Node()) {}

bool EmitterDirectional::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    return true;
}

// The atmosphere's sun emitter has no node of its own; a node-made one is a
// sun when it comes from a "sun" node or a sky dome's sun settings, not when
// it is a plain directional light.
bool EmitterDirectional::onIsSun() const
{
    return node.isNull() || node.isTypeOf(String("sun")) || node.isTypeOf(String("skyDome"));
}

Environment::~Environment() = default;

bool Environment::onIsUnidirectional() const
{
    return false;
}

bool Environment::onPrepare()
{
    return true;
}

bool Environment::onGetIntersectorAndEmitter(Intersector*& intersector, Material*& emitter)
{
    intersector = nullptr;
    emitter = nullptr;
    return false;
}

bool ColorDome::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    return true;
}

bool HosekSky::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    return true;
}

IblEmitter::IblEmitter() : Emitter(quelt_sdk::Node())
{
    flags |= materialEnvironmentOwned;
}

bool Ibl::initialize(ImageFileSystem&, quelt_sdk::Node environment, quelt_sdk::Node image,
                     EnumTypeIllumination)
{
    node = std::move(environment);
    quelt_sdk::Node const source = image.isNull() ? node : image;
    String const file = source.isNull() ? String() : source.findInput("file").asString(true);
    m_mapLoaded = !file.isEmpty() && fs::exists(file);
    emitter.node = node;
    return true;
}

// The map intersector is not built yet, so the dome offers only its emitter
// and reports that it has no complete pair to place.
bool Ibl::onGetIntersectorAndEmitter(Intersector*& intersector, Material*& emitterOut)
{
    intersector = nullptr;
    emitterOut = m_mapLoaded ? &emitter : nullptr;
    return false;
}

} // namespace tq::quelt
