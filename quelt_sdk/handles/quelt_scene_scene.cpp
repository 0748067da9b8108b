// The scene handle: construction, identity, node definitions and libraries,
// nodes, scene-graph paths, well-known nodes and the colour configuration.
// Every method of a full handle makes one call of the scene interface.
//
// The scene lends nodes, libraries and inputs, which the wrapping handle
// takes a reference on; iterators and paths come with one reference of
// their own, which the conversion to a vector or takeOver drops.

#include "quelt_sdk/handles/quelt_scene_scene.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_dl.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_libinfo.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/internal/to_vector.h"
#include "quelt_sdk/scene/scene.h"

#include <dlfcn.h>

extern "C" TQ_API tq::quelt_sdk::interfaces::IScene* impl_createScene();
extern "C" TQ_API long long impl_sceneInstanceCount();

namespace tq::quelt_sdk {

namespace {

// The returned handle keeps the only reference left.
Path takeOver(interfaces::IPath* path)
{
    Path handle(path);
    if (path)
        path->decRef();
    return handle;
}

} // namespace

// The new scene comes with no reference: this handle's is its first.
Scene::Scene() : RefersTo(impl_createScene())
{
    // The default scope searches every image loaded in the process. Node
    // procedures are bound by name when definitions load; without the
    // core node library those of the core types are simply not found, so a
    // host learns it here, once per scene, rather than from a dull render.
    if (!os::dlSym(String("queltCoreNodesLinked"), RTLD_DEFAULT))
        logWarning("Core node implementations are not linked.");
}

// Out of line so that the handle's virtual table lives in the library.
Scene::~Scene() = default;

// ---- Identity -------------------------------------------------------------------------------

long long Scene::instanceCount()
{
    return impl_sceneInstanceCount();
}

unsigned long long Scene::id() const
{
    return m_ptr ? m_ptr->id() : ~0ull;
}

unsigned long long Scene::hash(StringVector exclude) const
{
    return m_ptr ? m_ptr->hash(exclude) : 0ull;
}

// ---- Node libraries and definitions -------------------------------------------------------

StringVector Scene::libIDs() const
{
    return m_ptr ? m_ptr->libIDs() : StringVector();
}

StringVector Scene::libPaths() const
{
    return m_ptr ? m_ptr->libPaths() : StringVector();
}

LibInfo Scene::libInfo(String id) const
{
    return m_ptr ? LibInfo(m_ptr->libInfo(id)) : LibInfo();
}

NodeVector Scene::defs(String category) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->defs(category)) : NodeVector();
}

NodeVector Scene::defs(LibInfo lib) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->defsForLib(lib.get())) : NodeVector();
}

unsigned long long Scene::defCount() const
{
    return m_ptr ? m_ptr->defCount() : 0ull;
}

StringVector Scene::defCategories() const
{
    return m_ptr ? m_ptr->defCategories() : StringVector();
}

unsigned long long Scene::clearDefs()
{
    return m_ptr ? m_ptr->clearDefs() : 0ull;
}

bool Scene::parseDefs(String text)
{
    return m_ptr && m_ptr->parseDefs(text);
}

bool Scene::loadDefs(String path)
{
    return m_ptr && m_ptr->loadDefs(path);
}

Node Scene::defineNode(String type)
{
    return m_ptr ? Node(m_ptr->defineNode(type)) : Node();
}

Node Scene::findDef(String type) const
{
    return m_ptr ? Node(m_ptr->findDefType(type)) : Node();
}

Node Scene::findDef(unsigned long long index) const
{
    return m_ptr ? Node(m_ptr->findDefAt(index)) : Node();
}

// ---- Nodes ----------------------------------------------------------------------------------

unsigned long long Scene::nodeCount() const
{
    return m_ptr ? m_ptr->nodeCount() : 0ull;
}

Node Scene::createNode(String type, String name, String displayName)
{
    if (!m_ptr)
        return Node();
    // A misspelt type still makes its node, of an empty type of that name,
    // which renders as nothing: the host is told at once. Readers create
    // below the handle and report a file's unknown types themselves.
    // Asked without handing a prototype out, which would make the scene copy
    // every definition it shares.
    bool const undefined = !impl::definesType(m_ptr, type);
    Node node(m_ptr->createNode(type, name, displayName));
    if (undefined && !node.isNull())
        logWarning("node type '%s' is not defined: made as an empty type", type.buf());
    return node;
}

Node Scene::convertNode(Node node, String type)
{
    return m_ptr ? Node(m_ptr->convertNode(node.get(), type)) : Node();
}

Node Scene::cloneNode(Node node, bool deep, bool uniqueDisplayName)
{
    return m_ptr ? Node(m_ptr->cloneNode(node.get(), deep, uniqueDisplayName)) : Node();
}

Node Scene::cloneNode(String id, bool deep, bool uniqueDisplayName)
{
    return m_ptr ? Node(m_ptr->cloneNodeByID(id, deep, uniqueDisplayName)) : Node();
}

NodeVector Scene::cloneNodes(StringVector ids, bool deep, bool uniqueDisplayName)
{
    return m_ptr ? toVector<NodeVector>(m_ptr->cloneNodesByID(ids, deep, uniqueDisplayName)) : NodeVector();
}

bool Scene::canRemoveNode(Node node) const
{
    return m_ptr && m_ptr->canRemoveNode(node.get());
}

bool Scene::removeNode(Node node)
{
    return m_ptr && m_ptr->removeNode(node.get());
}

bool Scene::removeNode(String id)
{
    return m_ptr && m_ptr->removeNodeByID(id);
}

StringVector Scene::removeNodes(String type)
{
    return m_ptr ? m_ptr->removeNodes(type) : StringVector();
}

StringVector Scene::removeNodes(StringVector ids)
{
    return m_ptr ? m_ptr->removeNodesByID(ids) : StringVector();
}

unsigned long long Scene::clearNodes(bool unreferencedOnly, StringVector types)
{
    return m_ptr ? m_ptr->clearNodes(unreferencedOnly, types) : 0ull;
}

Node Scene::restoreNode(String id)
{
    return m_ptr ? Node(m_ptr->restoreNode(id)) : Node();
}

Node Scene::findNode(String id) const
{
    return m_ptr ? Node(m_ptr->findNode(id)) : Node();
}

NodeVector Scene::findNodes(StringVector ids, bool topoSort, bool keepDependencies) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->findNodes(ids, topoSort, keepDependencies)) : NodeVector();
}

StringVector Scene::nodeTypes() const
{
    return m_ptr ? m_ptr->nodeTypes() : StringVector();
}

StringVector Scene::nodeNames(String type) const
{
    return m_ptr ? m_ptr->nodeNamesByType(type) : StringVector();
}

StringVector Scene::nodeNames(StringVector types) const
{
    return m_ptr ? m_ptr->nodeNamesByTypes(types) : StringVector();
}

NodeVector Scene::nodes(String type, bool topoSort) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->nodesByType(type, topoSort)) : NodeVector();
}

NodeVector Scene::nodes(StringVector types, bool topoSort) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->nodesByTypes(types, topoSort)) : NodeVector();
}

NodeVector Scene::nodes(LibInfo lib) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->nodesForLib(lib.get())) : NodeVector();
}

NodeVector Scene::stateDependencies(StringVector exclude, bool topoSort) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->stateDependencies(exclude, topoSort)) : NodeVector();
}

NodeVector Scene::unreferencedNodes(StringVector types) const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->unreferencedNodes(types)) : NodeVector();
}

Input Scene::parseInputPath(String path)
{
    return m_ptr ? Input(m_ptr->parseInputPath(path)) : Input();
}

// ---- Scene-graph paths ------------------------------------------------------------------

PathVector Scene::paths(String type, bool cull) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsByType(type, cull)) : PathVector();
}

PathVector Scene::paths(StringVector types, bool cull) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsByTypes(types, cull)) : PathVector();
}

PathVector Scene::pathsTo(Node node, bool cull) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsToNode(node.get(), cull)) : PathVector();
}

PathVector Scene::pathsTo(String id, bool cull) const
{
    return m_ptr ? toVector<PathVector>(m_ptr->pathsToID(id, cull)) : PathVector();
}

Path Scene::firstPathTo(Node node, bool cull) const
{
    return m_ptr ? takeOver(m_ptr->firstPathToNode(node.get(), cull)) : Path();
}

Path Scene::firstPathTo(String id, bool cull) const
{
    return m_ptr ? takeOver(m_ptr->firstPathToID(id, cull)) : Path();
}

// ---- Well-known nodes -------------------------------------------------------------------

Node Scene::global(bool create) const
{
    return m_ptr ? Node(m_ptr->global(create)) : Node();
}

Node Scene::state(bool create) const
{
    return m_ptr ? Node(m_ptr->state(create)) : Node();
}

Node Scene::world(bool create) const
{
    return m_ptr ? Node(m_ptr->world(create)) : Node();
}

Node Scene::settings(bool create) const
{
    return m_ptr ? Node(m_ptr->settings(create)) : Node();
}

Node Scene::camera() const
{
    return m_ptr ? Node(m_ptr->camera()) : Node();
}

Node Scene::environment() const
{
    return m_ptr ? Node(m_ptr->environment()) : Node();
}

Node Scene::sun() const
{
    return m_ptr ? Node(m_ptr->sun()) : Node();
}

Node Scene::solarContext() const
{
    return m_ptr ? Node(m_ptr->solarContext()) : Node();
}

Node Scene::groundPlane() const
{
    return m_ptr ? Node(m_ptr->groundPlane()) : Node();
}

Node Scene::beautyPass() const
{
    return m_ptr ? Node(m_ptr->beautyPass()) : Node();
}

Node Scene::defaultMaterial() const
{
    return m_ptr ? Node(m_ptr->defaultMaterial()) : Node();
}

Node Scene::overrideMaterial() const
{
    return m_ptr ? Node(m_ptr->overrideMaterial()) : Node();
}

NodeVector Scene::beautyPasses() const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->beautyPasses()) : NodeVector();
}

NodeVector Scene::extraPasses() const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->extraPasses()) : NodeVector();
}

NodeVector Scene::allPasses() const
{
    return m_ptr ? toVector<NodeVector>(m_ptr->allPasses()) : NodeVector();
}

math::Mat4d Scene::axisSystem() const
{
    return m_ptr ? m_ptr->axisSystem() : math::Mat4d::identity;
}

math::Vec3d Scene::scale() const
{
    return m_ptr ? m_ptr->scale() : math::Vec3d::one;
}

// ---- Colour configuration -----------------------------------------------------------------

String Scene::ocioConfig() const
{
    return m_ptr ? m_ptr->ocioConfig() : String("OCIO");
}

String Scene::applyOcioConfig() const
{
    return m_ptr ? m_ptr->applyOcioConfig() : String("Cannot apply OCIO config.");
}

String Scene::colorSpace() const
{
    return m_ptr ? m_ptr->colorSpace() : String("sRGB");
}

} // namespace tq::quelt_sdk
