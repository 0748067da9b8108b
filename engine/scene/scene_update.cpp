// The update driver: taking the host's scene, readying it for a render and
// running the update steps that the change flags ask for.

#include "engine/scene/scene.h"
#include "engine/accel/embree_utils.h"
#include "engine/scene/scene_prepare.h"
#include "engine/threads/types_old.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/import/texture_read_ahead.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tq::quelt {

namespace {

using Member = bool UpdateFlags::*;

bool anySet(UpdateFlags const& flags, std::initializer_list<Member> members)
{
    for (Member m : members)
        if (flags.*m)
            return true;
    return false;
}

// The Modify procedures of the modifier nodes, each once without a target,
// highest "priority" first; equal priorities keep scene order so that runs
// repeat. Their reported changes raise the flags; none lowers `modifiers`.
void runModifiers(quelt_sdk::Scene const& scene, UpdateFlags& flags)
{
    quelt_sdk::interfaces::ModifyFlags changes = 0;
    quelt_sdk::NodeVector const found = scene.nodes(String("modifier"), false);
    if (found.size() != 0) {
        struct Entry {
            quelt_sdk::Node node;
            long long priority;
        };
        std::vector<Entry> order;
        order.reserve(found.size());
        for (quelt_sdk::Node const& node : found)
            order.push_back({node, node.findInput(String("priority")).asInt()});
        std::stable_sort(order.begin(), order.end(),
                         [](Entry const& a, Entry const& b) { return a.priority > b.priority; });
        for (Entry& e : order)
            if (e.node.hasNodeModify())
                e.node.nodeModify(&changes, quelt_sdk::Node());
    }
    if (changes != 0)
        flags.applyModifyFlags(changes);
    else
        flags.modifiers = false;
}

void append(quelt_sdk::PathVector& to, quelt_sdk::PathVector const& from)
{
    for (quelt_sdk::Path const& p : from)
        to.push_back(p);
}

} // namespace

// Through the log like every other failure, so that a host that keeps
// standard output for its own results sees it where it shows messages.
void embreeErrorFunction(void*, RTCError code, char const* str)
{
    bool const detail = str != nullptr && *str != '\0';
    logError("Embree error %d: %s%s%s%s", static_cast<int>(code), rtcErrorToString(code).buf(), detail ? " (" : "",
             detail ? str : "", detail ? ")" : "");
}

bool Scene::cloneScene(quelt_sdk::Scene scene)
{
    free(false);
    // A host that opts into sharing sees the engine work on its own scene.
    if (!scene.findDef(String("__cli__shared__scene__")).isNull())
        sdkScene = scene;
    else
        sdkScene = scene.clone();
    sdkScene.disableUndo();
    sdkScene.disableEvents();
    return true;
}

bool Scene::initSdkScene(unsigned long long sceneId, bool rireriBasedRender)
{
    firstBuild = true;
    rireriBased = rireriBasedRender;
    free(true);

    if (embreeDevice == nullptr) {
        ThreadOld::SetMxcsrState(true);
        RTCDevice const device =
            rtcNewDevice(os::useHighPriority() ? "start_threads=1,set_affinity=1,frequency_level=simd128" : nullptr);
        {
            EmbreeDeviceInfo info;
            info.init(device);
        }
        ThreadOld::SetMxcsrState(false);
        if (device == nullptr)
            return false;
        embreeDevice = device;
        rtcSetDeviceErrorFunction(embreeDevice, embreeErrorFunction, nullptr);
        spacePartition.initializeEmbreeScene(embreeDevice, interactiveMode);
    }

    if (!interactiveMode && os::useHighPriority())
        logInfo("Preparing to render scene [%llu].", sceneId);
    if (sdkScene.isNull())
        logError("Cannot render, internal scene is null.");

    worldNode = sdkScene.world(true);
    settingsNode = sdkScene.settings(true);
    if (worldNode.isNull())
        logError("Cannot render, world node is null.");
    if (settingsNode.isNull())
        logError("Cannot render, settings node is null.");

    defaultMaterialNode = sdkScene.defaultMaterial();
    overrideMaterialNode = sdkScene.overrideMaterial();
    if (!overrideMaterialNode.isNull() && !interactiveMode)
        logInfo("Using override material '%s'.", overrideMaterialNode.name().buf());

    (void)sdkScene.applyOcioConfig();

    UpdateFlags flags{};
    flags.setAll();
    bool const ok = updateSdkScene(flags, true);
    if (!ok)
        logError("Errors occurred during scene update.");
    return ok;
}

bool Scene::updateSdkScene(UpdateFlags& flags, bool full)
{
    if (full)
        flags.setAll();

    // Camera-only: nothing but the camera moved or changed.
    if ((flags.camera || flags.cameraXform) && !flags.anyBesidesCamera()) {
        bool const ok = updateSdkSceneCamera(flags);
        if (!ok && !interactiveMode)
            logError("Scene-update failure(s): camera xform");
        return ok;
    }

    // The render core's start applies live-light changes by itself.
    if (flags.onlySet(&UpdateFlags::liveLights))
        return true;

    if (flags.geometry && drawNormalsOrTangentFrames()) {
        for (quelt_sdk::Node node : sdkScene.nodes(String("xform"), false))
            node.setDirty(true);
        flags.materials = true;
        flags.geometry = true;
    }

    if (flags.onlySet(&UpdateFlags::xforms)) {
        if (updateSdkSceneTransforms())
            return true;
        // An instance that cannot follow its path needs the full sequence.
        flags.geometry = true;
        flags.lights = true;
    }

    if (flags.modifiers)
        runModifiers(sdkScene, flags);

    quelt_sdk::PathVector geometryPaths;
    bool const collected =
        anySet(flags, {&UpdateFlags::modifiers, &UpdateFlags::environment, &UpdateFlags::materialAssignment,
                       &UpdateFlags::geometry, &UpdateFlags::sun, &UpdateFlags::lights, &UpdateFlags::visibility,
                       &UpdateFlags::generators});
    if (collected)
        append(geometryPaths, sdkScene.paths(String("geometry"), true));

    if (flags.references || flags.geometry || flags.visibility)
        updateSdkReferences(flags);

    if (collected || flags.geometry || flags.visibility) {
        for (quelt_sdk::Node const& reference : visibleReferencePaths.keys()) {
            auto const* entry = referenceGeometryPaths.findNode(reference);
            if (entry != nullptr)
                append(geometryPaths, entry->value);
        }
    }

    // The preparation logs its own errors.
    bool const prepared = quelt_sdk::prepareForRendering(sdkScene, flags, geometryPaths, &tangentFallbacks);
    // The textures hold what they read; the rest leaves the cache.
    texturesAhead.reset();
    if (!prepared)
        return false;

    createDefaultsIfNeeded();
    std::vector<char const*> failed;
    if (flags.camera || flags.geometry) {
        if (!updateSdkSceneCamera(flags))
            failed.push_back("camera");
    }
    if (flags.materials) {
        if (!updateSdkSceneMaterials(flags))
            failed.push_back("materials");
    }
    if (flags.environment || flags.sun) {
        if (!updateSdkEnvironment(flags, geometryPaths))
            failed.push_back("environment");
    }
    if (flags.groundPlane)
        (void)updateSdkGroundPlane(flags);
    if (flags.geometry)
        (void)updateSdkCylinder(flags);
    if (anySet(flags, {&UpdateFlags::geometry, &UpdateFlags::sun, &UpdateFlags::materialAssignment,
                       &UpdateFlags::visibility, &UpdateFlags::generators})) {
        if (!updateSdkSceneGeometry(flags, geometryPaths))
            failed.push_back("geometry");
    }

    if (failed.empty())
        return true;
    if (!interactiveMode) {
        std::string names;
        for (char const* name : failed) {
            if (!names.empty())
                names += ", ";
            names += name;
        }
        logError("Scene-update failure(s): %s", names.c_str());
    }
    return false;
}

} // namespace tq::quelt
