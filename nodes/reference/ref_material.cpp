/*
 * Works out which material stands in for a refMaterial node and reports that material's id. Prep
 * refreshes the inputs and the path, then resolve fills the record; Eval only reads what Prep left
 * there, so it depends on an earlier Prep. When the path decides, a material is cloned out of the
 * file into the node's own scene, and the record keeps the clone's ids, source path and mtime so
 * that a later Prep can reuse or remove it. A file that yields no material does not fail Prep: the
 * scene's default takes its place.
 */
#include "nodes/reference/ref_material.h"

#include "nodes/core/records.h"
#include "nodes/reference/proto_scene.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"


namespace tq::nodes {

namespace {

using quelt_sdk::Node;
using quelt_sdk::NodeVector;
using quelt_sdk::Scene;
using quelt_sdk::interfaces::INode;

// An input that is not constant is evaluated first. If that fails, or there is no input, the
// stored value is returned; it may be null, and resolve then turns to the path.
INode* referencedNode(InputInfo<INode*> const& record)
{
    if (!record.constant && record.input) {
        INode* node = nullptr;
        if (record.input->getNode(node, true, nullptr))
            return node;
    }
    return record.value;
}

// A blend material wins over any other: it is the one that gathers the
// file's materials together.
Node chooseMaterial(Scene const& scene)
{
    NodeVector blends = scene.nodes(String("blendMaterial"), false);
    if (!blends.empty())
        return blends.front();
    NodeVector materials = scene.nodes(String("material"), false);
    return materials.empty() ? Node() : materials.front();
}

void dropClone(Scene& scene, RefMaterialData& record)
{
    // The ids are needed for the removal, so they are cleared after it.
    if (!record.clonedIds.empty())
        scene.removeNodes(record.clonedIds);
    record.cloneId = String();
    record.clonedIds = StringVector();
    record.clonedFrom = String();
    record.clonedMtime = 0;
}

// The path and mtime tie the clone to the file as it was read. The lookup in the scene catches a
// clone deleted between Preps, whose id would otherwise still be reported.
bool cloneStillValid(Scene const& scene, RefMaterialData const& record)
{
    return !record.cloneId.isEmpty() && record.clonedFrom == record.refPath.canonical() &&
           record.clonedMtime == record.refPath.mtime() && !scene.findNode(record.cloneId).isNull();
}

void cloneFromFile(Scene& scene, RefMaterialData& record)
{
    record.refScene = getRefMaterialProtoScene();
    record.refScene.read(record.refPath.canonical(), false, nullptr);
    Node const candidate = chooseMaterial(record.refScene);
    if (candidate.isNull())
        return;
    Node clone = scene.cloneNode(candidate, true, true);
    if (clone.isNull())
        return;
    // Reached only with a clone in hand. Either early return above leaves cloneId empty, so this
    // Prep ends at the default material and the next one tries the file again.
    record.cloneId = clone.id();
    record.clonedFrom = record.refPath.canonical();
    record.clonedMtime = record.refPath.mtime();
    record.clonedIds = StringVector();
    record.clonedIds.push_back(clone.id());
    clone.nodePrep();
    for (Node dependency : clone.dependencies(true, false)) {
        record.clonedIds.push_back(dependency.id());
        dependency.nodePrep();
    }
}

void resolveByPath(Node const& self, RefMaterialData& record)
{
    record.refPath = tq::Path(self.asPath(), true);
    Scene scene = self.scene(false);
    if (!record.refPath.isFile()) {
        dropClone(scene, record);
        return;
    }
    if (!cloneStillValid(scene, record)) {
        dropClone(scene, record);
        cloneFromFile(scene, record);
    }
    record.nodeId = record.cloneId;
}

void resolve(Node const& self, RefMaterialData& record)
{
    // An empty nodeId is the sign that nothing was found, so it must be reset before each search.
    // A node from the input wins and leaves an earlier clone alone; going back to the same
    // unchanged file then reuses it.
    record.nodeId = String();
    record.refPath = tq::Path();
    if (INode* const given = referencedNode(record.node)) {
        record.nodeId = given->id();
        Node(given).nodePrep();
    } else {
        resolveByPath(self, record);
    }
    if (record.nodeId.isEmpty())
        record.nodeId = self.scene(false).defaultMaterial().id();
}

} // namespace

Scene getRefMaterialProtoScene()
{
    static std::mutex s_refMaterialProtoSceneMutex;
    static Scene s_scene;
    return copyOfPrototype(s_refMaterialProtoSceneMutex, s_scene);
}

} // namespace tq::nodes

using tq::nodes::RefMaterialData;

extern "C" TQ_API bool refMaterialInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    RefMaterialData* const record = tq::nodes::initRecord<RefMaterialData>(node, data);
    return record && tq::nodes::bindInputs(node, record->node) && tq::nodes::bindPath(node, record->path) &&
           tq::nodes::bindOutputs(node, record->outNode);
}

extern "C" TQ_API bool refMaterialPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* record = static_cast<RefMaterialData*>(data);
    if (!tq::nodes::prepInputs(record->node) || !tq::nodes::prepPath(record->path))
        return false;
    tq::nodes::resolve(tq::quelt_sdk::Node(node), *record);
    return true;
}

extern "C" TQ_API bool refMaterialEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    RefMaterialData const* const record = tq::nodes::evalRecord<RefMaterialData>(ctx);
    if (!record)
        return false;
    if (tq::nodes::asks(ctx, record->outNode))
        return tq::nodes::answer(out, record->nodeId);
    return tq::nodes::answerPath(record->path, ctx, out);
}

extern "C" TQ_API bool refMaterialFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<RefMaterialData>(data);
}
