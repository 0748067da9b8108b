#include "engine/scene/environment_system.h"

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::quelt {

namespace {

// The override input of an image dome's "overrides" object for one channel.
quelt_sdk::Node overrideNode(quelt_sdk::Node const& dome, String const& channelName)
{
    return dome.findInput(String("overrides.") + channelName).asNode(false, nullptr);
}

// The sun disk lies in its local xy plane: radius 1 with a sun, 0 without.
// It marks itself changed only when the radius actually changes, so an
// unchanged disk is not rebuilt.
void setSunDiskRadius(DiskSurface& disk, float radius)
{
    if (disk.radius == radius)
        return;
    disk.radius = radius;
    disk.bounds = Bbox{{-radius, -radius, 0.f}, {radius, radius, 0.f}};
    disk.embreeDirty = true;
}

// The solar context's "outXform" is a rotation in the SDK layout; the
// instance takes it the way every SDK transform enters an instance.
Matrix4d sunMatrix(quelt_sdk::Node const& source)
{
    math::Mat3d const m = source.findOutput("outXform").asMat3(nullptr);
    Matrix4d r = Matrix4d::identity();
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t col = 0; col < 3; ++col)
            r.m[row][col] = m.at(row, col);
    return r;
}

constexpr char const* channelNames[illuminationChannelCount] = {"background", "illumination", "reflection",
                                                                "refraction"};

// Follows the chain of image domes through one channel's override: a dome
// whose override for the channel is another environment hands the channel
// on; the last dome may name an image that replaces its own file.
SceneEnvironmentSystem::IblOverride findOverrides(quelt_sdk::Node environment, String const& channelName)
{
    SceneEnvironmentSystem::IblOverride result{std::move(environment), quelt_sdk::Node()};
    String const imageDome("imageDome");
    String const environmentType("environment");
    // A chain that loops back on itself ends where it meets a dome twice.
    Vector<quelt_sdk::interfaces::INode*, true> visited;
    while (result.environment.isTypeOf(imageDome)) {
        quelt_sdk::Node const next = overrideNode(result.environment, channelName);
        if (!next.isTypeOf(environmentType))
            break;
        bool seen = false;
        for (quelt_sdk::interfaces::INode* v : visited)
            seen = seen || v == next.get();
        if (seen)
            break;
        if (auto** slot = visited.add())
            *slot = result.environment.get();
        result.environment = next;
    }
    if (result.environment.isTypeOf(imageDome))
        result.image = overrideNode(result.environment, channelName);
    return result;
}

} // namespace

EnvironmentSystem::EnvironmentSystem() = default;
EnvironmentSystem::~EnvironmentSystem() = default;

SceneAtmosphereData::SceneAtmosphereData() = default;
SceneAtmosphereData::~SceneAtmosphereData() = default;

void SceneAtmosphereData::updateSunEmitter(quelt_sdk::Node sun, Environment* environment)
{
    sunEmitter.environment = nullptr;
    if (!sun.isNull()) {
        sunEmitter.initialize(std::move(sun));
        sunEmitter.environment = environment;
    } else if (environment == &hosekSky) {
        sunEmitter.initialize(hosekSky.node);
        sunEmitter.environment = environment;
    } else {
        sunEmitter.initialize(quelt_sdk::Node());
    }
}

SceneEnvironmentSystem::SceneEnvironmentSystem()
{
    reset();
}

SceneEnvironmentSystem::~SceneEnvironmentSystem() = default;

void SceneEnvironmentSystem::reset()
{
    environmentNode = quelt_sdk::Node();
    for (Environment*& environment : system.environments)
        environment = &defaultDome;
    // The scene's emptying destroys the fixed instances these refer to.
    for (SceneAtmosphereData& atmosphere : atmospheres) {
        atmosphere.sunInstance = nullptr;
        atmosphere.iblInstance = nullptr;
    }
}

bool SceneEnvironmentSystem::set(Scene& scene, quelt_sdk::Node environment, quelt_sdk::Node sun, UpdateFlags& flags)
{
    environmentNode = environment;
    for (SceneAtmosphereData& atmosphere : atmospheres) {
        atmosphere.sunInstance = nullptr;
        atmosphere.iblInstance = nullptr;
    }
    scene.deleteFixedAtmosphereInstances();
    scene.deleteFixedSunInstances();

    Array<Environment*, illuminationChannelCount> chosen{};
    bool const imageDome = environment.isTypeOf(String("imageDome"));
    for (unsigned c = 0; c < illuminationChannelCount; ++c) {
        auto const channel = static_cast<EnumTypeIllumination>(c);
        chosen[c] = imageDome ? setAtmosphere(scene, findOverrides(environment, String(channelNames[c])), sun, channel)
                              : setAtmosphere(scene, environment, quelt_sdk::Node(), sun, channel);
    }
    scene.setAtmospheres(*chosen[0], *chosen[1], *chosen[2], *chosen[3], flags);

    // Every fixed instance of the atmosphere except those of the channel that
    // lights the scene is kept out of the emitter preparation.
    for (unsigned slot : {2u, 6u, 8u, 3u, 7u, 9u}) {
        if (slot < scene.instances.size && scene.instances[slot] != nullptr)
            scene.instances[slot]->flags |= instanceNotLighting;
    }
    return true;
}

Environment* SceneEnvironmentSystem::setAtmosphere(Scene& scene, IblOverride const& iblOverride, quelt_sdk::Node sun,
                                                   EnumTypeIllumination channel)
{
    return setAtmosphere(scene, iblOverride.environment, iblOverride.image, std::move(sun), channel);
}

Environment* SceneEnvironmentSystem::setAtmosphere(Scene& scene, quelt_sdk::Node environment, quelt_sdk::Node image,
                                                   quelt_sdk::Node sun, EnumTypeIllumination channel)
{
    SceneAtmosphereData& atmosphere = atmospheres[channel];
    unsigned const iblSlot = 2 + 2 * static_cast<unsigned>(channel);
    unsigned const sunSlot = iblSlot + 1;
    ElementMaterials const noElementMaterials;

    Environment* chosen = nullptr;
    if (environment.isTypeOf(String("colorDome"))) {
        atmosphere.colorDome.initialize(environment);
        chosen = &atmosphere.colorDome;
    } else if (environment.isTypeOf(String("skyDome"))) {
        atmosphere.hosekSky.initialize(environment);
        chosen = &atmosphere.hosekSky;
    } else if (environment.isNull() && image.isNull()) {
        // Every input of the empty node reads as nothing: a dome without light.
        atmosphere.colorDome.initialize(quelt_sdk::Node());
        chosen = &atmosphere.colorDome;
    } else {
        atmosphere.ibl.initialize(system.imageFileSystem, environment, image, channel);
        chosen = &atmosphere.ibl;
        Intersector* map = nullptr;
        Emitter* emitter = nullptr;
        if (atmosphere.ibl.onGetIntersectorAndEmitter(map, emitter) && map != nullptr && emitter != nullptr) {
            atmosphere.iblInstance = scene.setFixedInstance(iblSlot, quelt_sdk::Path(), 0, *map, Matrix4d::identity(),
                                                            *emitter, noElementMaterials);
        } else {
            scene.deleteFixedInstance(iblSlot);
        }
    }

    quelt_sdk::Node const source = sun.isTypeOf(String("sun")) ? sun : environment;
    if (source.isTypeOf(String("solarContext"))) {
        Matrix4d const matrix = sunMatrix(source);
        setSunDiskRadius(atmosphere.sunDisk, 1.f);
        atmosphere.sunDisk.node = source;
        atmosphere.sunInstance = scene.setFixedInstance(sunSlot, quelt_sdk::Path(), 0, atmosphere.sunDisk, matrix,
                                                        atmosphere.sunEmitter, noElementMaterials);
    } else {
        setSunDiskRadius(atmosphere.sunDisk, 0.f);
        atmosphere.sunDisk.node = quelt_sdk::Node();
        atmosphere.sunInstance = nullptr;
        scene.deleteFixedInstance(sunSlot);
    }
    return chosen;
}

} // namespace tq::quelt
