#pragma once

// What every smart material's procedures share. A smart node stands for a
// hidden network of lower-level nodes in its own scene: Prep builds that
// network, or finds it again by name and updates it in place, and Eval of
// "outNode" hands out the id of its root. The hidden nodes are named by the
// smart node's id and a fixed suffix; that name is the only link, so the
// procedures keep no list of them and never delete one.
//
// A type's procedures read as its own steps:
//
//     struct FooData { InputInfo<double> a{String("a")}; SmartOutNode outNode; };
//
//     bool fooInit(INode* node, void** data)
//     {
//         FooData* foo = initRecord<FooData>(node, data);
//         return foo && bindInputs(node, foo->a) && bindOutNode(node, foo->outNode);
//     }
//     bool fooPrep(INode* node, void* data)
//     {
//         auto* foo = beginSmartPrep<FooData>(node, data, [](FooData& d) { return prepInputs(d.a); });
//         ... build the network, then foo->outNode.rootId = root.id() ...
//     }
//     bool fooEval(EvalCtx* ctx, void* out) { return smartEval<FooData>(ctx, out); }
//     bool fooFree(INode*, void** data) { return freeRecord<FooData>(data); }

#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"
#include "nodes/core/records.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::nodes {

// The "outNode" record of a smart node and the root id Eval hands out. The id
// outlives a re-Init (the output is bound again, the id kept) and is emptied
// only when a Prep starts building.
struct SmartOutNode {
    OutputInfo record{String("outNode")};
    String rootId;
};

// Binds the record to the node's "outNode"; the root id stays as it was.
bool bindOutNode(quelt_sdk::interfaces::INode* node, SmartOutNode& outNode);

// Eval of a smart node: the root id, for "outNode" only.
bool answerOutNode(quelt_sdk::EvalCtx const* ctx, SmartOutNode const& outNode, void* out);

template <class Data>
bool smartEval(quelt_sdk::EvalCtx* ctx, void* out)
{
    Data const* const record = evalRecord<Data>(ctx);
    return record && answerOutNode(ctx, record->outNode, out);
}

// The start of a smart Prep: the node and data checks, the type's snapshot
// (`snapshot(Data&)`, false to stop) and the emptied root id. Null when
// Prep must return false.
template <class Data, class Snapshot>
Data* beginSmartPrep(quelt_sdk::interfaces::INode* node, void* data, Snapshot snapshot)
{
    if (!checkPrep(node, data))
        return nullptr;
    auto* record = static_cast<Data*>(data);
    if (!snapshot(*record))
        return nullptr;
    record->outNode.rootId = String();
    return record;
}

// Init and Prep of a smart type that binds no input record and reads its
// inputs through the node itself: `build(Node, SmartOutNode&)` makes the
// network and stores the root id.
template <class Data>
bool smartInit(quelt_sdk::interfaces::INode* node, void** data)
{
    Data* const record = initRecord<Data>(node, data);
    return record && bindOutNode(node, record->outNode);
}

template <class Data, class Build>
bool smartPrep(quelt_sdk::interfaces::INode* node, void* data, Build build)
{
    Data* const record = beginSmartPrep<Data>(node, data, [](Data&) { return true; });
    if (!record)
        return false;
    build(quelt_sdk::Node(node), record->outNode);
    return true;
}

// The hidden node of the smart node under its id plus `suffix`: the scene's
// node of that name whatever its type, else a new one of `type`.
quelt_sdk::Node hiddenNode(quelt_sdk::Scene const& scene, quelt_sdk::Node const& smart, char const* suffix,
                           char const* type);

// The hidden input takes the source's own stored value (no connection
// followed) and then exactly the source's connection: a constant source
// leaves it a disconnected constant.
void mirror(quelt_sdk::Input hidden, quelt_sdk::Input const& source);

// Empties a node input: the hidden node it linked stays in the scene.
inline void clearNode(quelt_sdk::Input input)
{
    input.setNode(quelt_sdk::Node());
}

// A colour the user gave on the 0-255 scale is recognised by a component
// above 1; then all four, alpha included, are brought to 0-1. Any other
// colour is taken as it is.
math::Rgbad scaledIfEightBit(double r, double g, double b, double a);

// Appends elements to the array input until it holds `count`. A node of
// another type under a hidden node's name has no such array, and appending
// then leaves the count as it was: growth stops there with one warning
// naming the node, and the caller goes on with the elements there are.
// False when the array could not be grown.
bool growElements(quelt_sdk::Input array, unsigned long long count);

// The normal reaches every material a blend root holds, and not the blend
// itself, so that each is bent once; a root of another type takes it
// itself. An empty output disconnects them.
void routeNormalToMaterials(quelt_sdk::Node root, quelt_sdk::Output const& normal);

// Prepares the nodes a root depends on, in the topological order they were
// taken in, and then the root; their results do not stop the smart Prep.
void prepareUpstreamThenRoot(quelt_sdk::NodeVector const& dependencies, quelt_sdk::Node root);

// The last steps of a Prep whose root blends materials fed by the user's
// own nodes: the root's dependencies are taken, the smart node's material
// inputs copied to the root, the root id stored, and the dependencies
// prepared before the root itself. A node newly connected through the copy
// is not among the dependencies taken before it; the next Prep finds it.
void finishBlendNetwork(quelt_sdk::Node const& smart, quelt_sdk::Node root, SmartOutNode& outNode);

} // namespace tq::nodes
