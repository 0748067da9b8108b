// Reference scenes: the scene files that "reference" nodes name, loaded once
// per node into scenes of their own, and the combined paths that lead from
// the world of the scene copy through each reference into its geometry.

#include "engine/scene/scene.h"

#include "core/io/image_io.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/import/model_read_ahead.h"
#include "quelt_sdk/import/texture_read_ahead.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/queries/scenepath.h"
#include "quelt_sdk/scenefile/read_write/scene_files.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace tq::quelt {

namespace {

using quelt_sdk::AttrType;
using quelt_sdk::Node;
using quelt_sdk::PathVector;

// Whether the file the reference names is not the one its root was read
// from: another modification time or another path. A root that recorded
// nothing compares as time 0 and the empty path.
bool needsReload(Node const& reference, Node const& root)
{
    tq::Path const file(reference.asPath(), true);
    unsigned long long const recordedTime =
        root.hasInput(String("_mtime"), AttrType::Null) ? root.input(String("_mtime")).asUInt() : 0;
    if (static_cast<unsigned long long>(file.mtime()) != recordedTime)
        return true;
    String const recordedPath =
        root.hasInput(String("_path"), AttrType::Null) ? root.input(String("_path")).asString() : String();
    return file.normalized() != tq::Path::normalize(recordedPath);
}

// The path of the outer path's nodes followed by the inner path's.
quelt_sdk::Path combine(quelt_sdk::Path const& outer, quelt_sdk::Path const& inner)
{
    auto* combined = new quelt_sdk::impl::Path();
    for (Node const& node : outer.nodes())
        combined->append(node.get());
    for (Node const& node : inner.nodes())
        combined->append(node.get());
    quelt_sdk::Path handle(combined);
    combined->decRef();
    return handle;
}

// The reference node's counterpart in the loaded scene. Where nodes cannot
// yet be copied across scenes, a node of its type takes its input values:
// the same as the copy once its connections and node inputs are cut, which
// the load does next anyway.
Node copyReference(quelt_sdk::Scene& scene, Node const& reference)
{
    Node copy = scene.cloneNode(reference, true, false);
    if (!copy.isNull())
        return copy;
    copy = scene.createNode(reference.type(), reference.name(), String());
    if (copy.isNull())
        return copy;
    for (quelt_sdk::Input const& input : reference.inputs()) {
        String const name = input.name();
        quelt_sdk::Input target =
            copy.hasInput(name, AttrType::Null) ? copy.input(name) : copy.createInput(name, input.type());
        if (!input.isNode())
            target.set(input);
    }
    return copy;
}

// The model files of the references about to be read, as their imports will
// name them. Scene files are left to their own reads: what they reference is
// only known once they are read.
std::vector<String> modelFilesToRead(ds::HashMap<Node, PathVector> const& referencePaths,
                                     ds::HashMap<Node, quelt_sdk::Scene> const& referenceScenes)
{
    std::vector<String> files;
    for (Node const& reference : referencePaths.keys()) {
        if (referenceScenes.findNode(reference) != nullptr)
            continue; // a reload is decided per reference below, and rare
        String const path = reference.asPath();
        if (path.isEmpty() || !quelt_sdk::impl::isAssimpFile(path) || !tq::Path::isFile(path, true))
            continue;
        files.push_back(tq::Path::canonical(path));
    }
    return files;
}

// Whether the scene reads image files, so that binding the image library
// now, while the models are read, is no cost a later step would not pay.
bool readsImageFiles(quelt_sdk::Scene const& scene)
{
    return !scene.nodes(String("fileTexture"), false).empty();
}

// The image files the scene's file textures name themselves, as their
// preparation will read them (a file the scene finds elsewhere for one is
// left to it). ".tx" files are never read: the preparation refuses them.
std::vector<String> textureFilesToRead(quelt_sdk::Scene const& scene)
{
    std::vector<String> files;
    for (Node const& texture : scene.nodes(String("fileTexture"), false)) {
        tq::Path const file(texture.asPath(), true);
        if (file.ext(true).compareNoCase(String(".tx")) == 0 || !file.isFile())
            continue;
        files.push_back(file.canonical());
    }
    return files;
}

} // namespace

Node Scene::referenceRoot(Node reference, quelt_sdk::Scene scene)
{
    Node const world = scene.world(false);
    if (!world.isNull() && world.isTypeOf(String("reference")))
        return world;
    logError("Expected reference for %s, found %s %s.", reference.name().buf(),
             world.isNull() ? "" : world.type().buf(), world.isNull() ? "" : world.name().buf());
    return Node();
}

void Scene::updateSdkReferences(UpdateFlags& flags)
{
    referencePaths = ds::HashMap<Node, PathVector>();
    visibleReferencePaths = ds::HashMap<Node, PathVector>();
    for (quelt_sdk::Path const& path : sdkScene.paths(String("reference"), false)) {
        Node const leaf = path.leaf();
        referencePaths.find(leaf).push_back(path);
        if (path.visible())
            visibleReferencePaths.find(leaf).push_back(path);
    }

    // A reference that no path ends at any more has left the graph.
    for (Node const& reference : referenceScenes.keys()) {
        if (referencePaths.findNode(reference))
            continue;
        referenceScenes.erase(reference);
        referencePaths.erase(reference);
        visibleReferencePaths.erase(reference);
        referenceGeometryPaths.erase(reference);
    }

    // Every model is read at once on threads of its own; the loop below
    // imports them one by one as before, each taking its file's read.
    std::vector<String> const modelFiles = modelFilesToRead(referencePaths, referenceScenes);
    std::optional<quelt_sdk::ModelReadAhead> readAhead;
    if (modelFiles.size() > 1 || (!modelFiles.empty() && readsImageFiles(sdkScene))) {
        readAhead.emplace(modelFiles, std::max(1u, std::thread::hardware_concurrency()));
        // The image library binds meanwhile: the reads touch nothing its
        // binding holds (the dynamic loader's lock), and the textures the
        // preparation decodes next would bind it on this thread. Started
        // after the reading threads, whose start would wait for that lock.
        if (readsImageFiles(sdkScene)) {
            imageio::prefetchImageIo();
            // One thread: the files decode one after another while the
            // largest model is still being read, and one more allocator
            // arena is all they cost.
            texturesAhead = std::make_unique<quelt_sdk::TextureReadAhead>(textureFilesToRead(sdkScene), 1u);
        }
    }

    for (Node reference : referencePaths.keys()) {
        bool const loaded = referenceScenes.findNode(reference) != nullptr;
        bool reload = false;
        if (loaded) {
            Node const root = referenceRoot(reference, referenceScenes.at(reference));
            reload = !root.isNull() && needsReload(reference, root);
        }

        bool reloaded = false;
        if (!loaded || reload) {
            if (referenceTemplateScene.defCount() == 0)
                referenceTemplateScene.loadDefs(String());
            quelt_sdk::Scene loadedScene = referenceTemplateScene.clone();
            Node root = copyReference(loadedScene, reference);
            if (root.hasInput(String("children"), AttrType::Null))
                root.input(String("children")).clearInputs();
            for (Node const& dependency : root.dependencies(true, false))
                loadedScene.removeNode(dependency);
            for (quelt_sdk::Input input : root.inputs()) {
                input.disconnect();
                if (input.isNode())
                    input.set(Node());
            }
            Node world = loadedScene.world(true);
            world.parentTo(root);
            loadedScene.state(true).input(String("world")).set(root);

            reloaded = referenceScenes.findNode(reference) != nullptr;
            referenceScenes.set(reference, loadedScene);
            flags.materials = true;
            flags.materialAssignment = true;
            flags.geometry = true;

            root.setPath(reference.asPath());
            root.nodePrep();

            quelt_sdk::NodeVector const nodes = loadedScene.nodes(String(), false);
            LogProgress progress(String("Prepare reference nodes"), static_cast<unsigned long>(nodes.size()), 0, true);
            long long index = 0;
            for (Node node : nodes) {
                progress.step(index++);
                // Nodes of the loaded scene belong to it locally and to the
                // scene copy globally, so look-ups reach both.
                if (auto* internal = dynamic_cast<quelt_sdk::impl::Node*>(node.get())) {
                    internal->setGlobalScene(sdkScene.get());
                    internal->setLocalScene(loadedScene.get());
                }
                if (!node.isTypeOf(String("geometry")))
                    node.setDirty(false);
            }
            progress.end();
        } else if (!visibleReferencePaths.findNode(reference)) {
            if (reference.dirty(true))
                flags.geometry = true;
            continue;
        }

        Node root = referenceRoot(reference, referenceScenes.at(reference));
        if (root.isNull()) {
            flags.geometry = true;
            continue;
        }
        auto const* visibleEntry = visibleReferencePaths.findNode(reference);
        PathVector const visible = visibleEntry ? visibleEntry->value : PathVector();
        referenceGeometryPaths.set(reference, PathVector());
        if (root.hasInput(String("visibility"), AttrType::Null) &&
            reference.hasInput(String("visibility"), AttrType::Null))
            root.input(String("visibility")).set(reference.input(String("visibility")));
        PathVector const inner = referenceScenes.at(reference).paths(String("geometry"), true);

        PathVector& combined = referenceGeometryPaths.find(reference);
        LogProgress progress(String("Find visible paths"), static_cast<unsigned long>(visible.size()), 0, true);
        long long index = 0;
        for (quelt_sdk::Path const& outer : visible) {
            progress.step(index++);
            for (quelt_sdk::Path const& path : inner) {
                quelt_sdk::Path const joined = combine(outer, path);
                combined.push_back(joined);
                // Instances keep their objects (and matrices) across a reload
                // when their combined path reads the same.
                if (reloaded) {
                    if (auto* entry = instancesByHash.findNode(joined.hash()); entry && entry->value)
                        entry->value->path = joined;
                }
            }
        }
        progress.end();
        flags.geometry = true;
    }
}

} // namespace tq::quelt
