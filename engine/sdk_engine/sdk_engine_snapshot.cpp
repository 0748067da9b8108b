// The scene snapshot that the interactive change rules consult, and the dirty
// marks that tell the engine scene what to rebuild.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk::impl {

namespace {

// A linear search by handle equality, so its cost grows with the list; rebuild runs it for every
// node it collects.
bool containsNode(NodeVector const& nodes, Node const& node)
{
    for (std::uint64_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == node)
            return true;
    return false;
}

// Keeps the order in which nodes were first met: adding A, B, A leaves A, B.
void addOnce(NodeVector& nodes, Node const& node)
{
    if (!containsNode(nodes, node))
        nodes.push_back(node);
}

// The nodes an array input of the scatter node refers to, in order, read
// without evaluating connections; elements without a node are skipped.
ds::Vector<Node> arrayNodes(Node const& scatter, char const* name)
{
    // Skipped elements close the gap, so a position in the result need not match the array's
    // index: elements A, empty, B give A at 0 and B at 1. A node referenced twice is returned
    // twice.
    ds::Vector<Node> out;
    if (!scatter.hasInput(String(name), AttrType::Null))
        return out;
    Input const array = scatter.input(String(name));
    for (unsigned long long i = 0; i < array.inputCount(); ++i) {
        Node const node = array.input(i).asNode(false);
        if (!node.isNull())
            out.push_back(node);
    }
    return out;
}

} // namespace

// The path and node lists are copied and stay in the source, while the maps are moved and then
// reset, so that the source holds empty ones. A field added to SceneInfo needs a line here and a
// reset in rebuild.
Engine::SceneInfo& Engine::SceneInfo::operator=(SceneInfo&& other) noexcept
{
    paths = other.paths;
    scatterPaths = std::move(other.scatterPaths);
    other.scatterPaths = {};
    scatterDependencies = std::move(other.scatterDependencies);
    other.scatterDependencies = {};
    scatterDependencyNodes = other.scatterDependencyNodes;
    scatterChildren = std::move(other.scatterChildren);
    other.scatterChildren = {};
    scatterChildPaths = std::move(other.scatterChildPaths);
    other.scatterChildPaths = {};
    scatterChildPathNodes = other.scatterChildPathNodes;
    scatterSurfaces = std::move(other.scatterSurfaces);
    other.scatterSurfaces = {};
    surfacePaths = std::move(other.surfacePaths);
    other.surfacePaths = {};
    surfacePathNodes = other.surfacePathNodes;
    return *this;
}

// onInputChanged calls this with actionMutex held, when paths is empty or when an xform's children
// change.
void Engine::SceneInfo::rebuild(Scene const& scene)
{
    paths = scene.paths(String(), false);
    // Everything below appends, so results of an earlier rebuild have to go first.
    scatterPaths = {};
    scatterDependencies = {};
    scatterDependencyNodes = NodeVector();
    scatterChildren = {};
    scatterChildPaths = {};
    scatterChildPathNodes = NodeVector();
    scatterSurfaces = {};
    surfacePaths = {};
    surfacePathNodes = NodeVector();

    // Files the dependencies of one node under the scatter node, and in the list shared by all
    // scatter nodes, each without repeats.
    auto addDependencies = [this](Node const& scatter, Node const& of) {
        NodeVector const deps = of.dependencies(false, false);
        NodeVector& list = scatterDependencies.find(scatter);
        for (std::uint64_t i = 0; i < deps.size(); ++i) {
            addOnce(list, deps[i]);
            addOnce(scatterDependencyNodes, deps[i]);
        }
    };

    // A scatter node is handled once for each path it lies on. With two paths and three children,
    // scatterChildren receives six entries for it, while the lists filled through addOnce still
    // name each node once.
    for (std::uint64_t p = 0; p < paths.size(); ++p) {
        Path const path = paths[p];
        NodeVector const nodes = path.nodes();
        for (std::uint64_t n = 0; n < nodes.size(); ++n) {
            Node const scatter = nodes[n];
            if (!scatter.isTypeOf(String("scatter")))
                continue;
            scatterPaths.find(scatter).push_back(path);
            addDependencies(scatter, scatter);

            for (Node const& child : arrayNodes(scatter, "children")) {
                scatterChildren.find(scatter).push_back(child);
                addDependencies(scatter, child);
                // Searches all paths, not just the current one, so a child that is also used
                // outside this scatter node brings those paths in too.
                for (std::uint64_t q = 0; q < paths.size(); ++q) {
                    Path const other = paths[q];
                    if (!other.contains(child))
                        continue;
                    scatterChildPaths.find(scatter).push_back(other);
                    NodeVector const onPath = other.nodes();
                    for (std::uint64_t k = 0; k < onPath.size(); ++k)
                        addOnce(scatterChildPathNodes, onPath[k]);
                }
            }
            for (Node const& surface : arrayNodes(scatter, "surfaces")) {
                scatterSurfaces.find(scatter).push_back(surface);
                for (std::uint64_t q = 0; q < paths.size(); ++q) {
                    Path const other = paths[q];
                    if (!other.contains(surface))
                        continue;
                    // Keyed by the surface, unlike scatterChildPaths, which is keyed by the
                    // scatter node: scatter nodes that share a surface add to one list.
                    surfacePaths.find(surface).push_back(other);
                    NodeVector const onPath = other.nodes();
                    for (std::uint64_t k = 0; k < onPath.size(); ++k)
                        addOnce(surfacePathNodes, onPath[k]);
                }
            }
        }
    }
}

void Engine::clearChanges()
{
    // onInputChanged fills the queue and the snapshot under this same mutex.
    std::lock_guard<std::mutex> lock(actionMutex);
    actionQueue.reserve(0);
    // Leaves paths empty, which makes the next queued input change rebuild the snapshot.
    sceneInfo = SceneInfo();
    ++changesRound;
}

// render calls this before it creates the solvers and markAllClean only after initSdkScene
// succeeds, so a start that fails in between leaves the marks set.
void Engine::markAllDirty()
{
    Scene const renderCopy = queltScene()->sdkScene;
    if (renderCopy.isNull())
        return;
    NodeVector const nodes = renderCopy.nodes(String(), false);
    for (std::uint64_t i = 0; i < nodes.size(); ++i) {
        // The handle is copied because the list is const; the mark still lands on the node it
        // refers to.
        Node node = nodes[i];
        node.setDirty(true);
    }
}

// Also called by loadScene, so that a newly loaded scene does not begin with pending marks on its
// other nodes.
void Engine::markAllClean()
{
    Scene const renderCopy = queltScene()->sdkScene;
    if (renderCopy.isNull())
        return;
    NodeVector const nodes = renderCopy.nodes(String(), false);
    for (std::uint64_t i = 0; i < nodes.size(); ++i) {
        Node node = nodes[i];
        // The engine scene clears a geometry node's mark itself once its
        // instance is in place.
        if (!node.isTypeOf(String("geometry")))
            node.setDirty(false);
    }
}

} // namespace tq::quelt_sdk::impl
