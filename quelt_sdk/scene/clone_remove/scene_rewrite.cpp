// Input rewriting for node removal and node conversion.

#include "quelt_sdk/scene/clone_remove/input_rewrite.h"

#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/output.h"

namespace tq::quelt_sdk::impl {

namespace {

bool isContainer(interfaces::IInput const* input)
{
    return input->isArray(AttrType::Null) || input->isObject();
}

bool isContainer(quelt_sdk::Input const& input)
{
    return input.isArray() || input.isObject();
}

// The count is read again after each child: a rewrite may change the list.
template <class F>
void forEachChild(interfaces::IInput* input, F&& f)
{
    for (unsigned long long i = 0; i < input->inputCount(); ++i)
        f(input->inputAt(i));
}

interfaces::INode* referencedNode(interfaces::IInput const* input)
{
    // The node counts only when getNode reports success; otherwise the answer is null, whatever
    // was left in the variable.
    interfaces::INode* node = nullptr;
    return input->getNode(node, false, nullptr) ? node : nullptr;
}

bool skippedByCopy(String const& name)
{
    static StringVector const skipped = [] {
        StringVector list;
        list.push_back(String("preview"));
        return list;
    }();
    return skipped.contains(name, false);
}

} // namespace

// Each input reached loses its connection whatever its type; Node inputs also lose their
// reference, while plain values stay as they are.
void clearInput(interfaces::IInput* input)
{
    if (!input)
        return;
    input->disconnect();
    if (input->isNode()) {
        if (referencedNode(input))
            input->setNode(nullptr);
    } else if (isContainer(input)) {
        forEachChild(input, [](interfaces::IInput* child) { clearInput(child); });
    }
}

// Leaves connections alone, unlike clearInput(), and resets just the references whose pointer
// equals the given node.
void clearNodeRefs(interfaces::IInput* input, interfaces::INode* node)
{
    if (!input || !node)
        return;
    if (input->isNode()) {
        if (referencedNode(input) == node)
            input->setNode(nullptr);
    } else if (isContainer(input)) {
        forEachChild(input, [node](interfaces::IInput* child) { clearNodeRefs(child, node); });
    }
}

// A Node input answers child look-ups with the inputs of the node it refers
// to; walking into it would write into that other node, so only container
// targets take children.
void copyInputs(quelt_sdk::Input from, quelt_sdk::Input to)
{
    // The name is tested at each level, so a child called preview is skipped too; by then the loop
    // below may already have created it on the target, where it stays unfilled.
    if (from.isNull() || to.isNull() || skippedByCopy(from.name()))
        return;
    // When the types neither equal nor match, the target keeps its own value and connection, yet
    // the children are still paired by name below.
    if (from.type() == to.type() || connectionTypesMatch(from.type(), to.type())) {
        to.connect(from.output());
        to.set(from);
    }
    if (to.isNode())
        return;
    for (unsigned long long i = 0; i < from.inputCount(); ++i) {
        quelt_sdk::Input const child = from.input(i);
        String const name = child.name();
        if (!to.hasInput(name))
            to.createInput(name, child.type());
        // Asked again because createInput() may not have produced the input; that child is then
        // passed over.
        if (to.hasInput(name))
            copyInputs(child, to.input(name));
    }
}

void replaceNodeRefs(quelt_sdk::Input input, quelt_sdk::Node oldNode, quelt_sdk::Node newNode)
{
    if (input.isNull() || oldNode.isNull())
        return;
    if (input.isNode()) {
        if (input.asNode() == oldNode)
            input.setNode(newNode);
    } else if (isContainer(input)) {
        for (unsigned long long i = 0; i < input.inputCount(); ++i)
            replaceNodeRefs(input.input(i), oldNode, newNode);
    }
    // A connection is separate from a stored reference, so it is checked for every input type. An
    // input fed by oldNode's output "out" moves to newNode's "out", or is disconnected when
    // newNode has no output of that name; connections from other nodes stay.
    quelt_sdk::Output const output = input.output();
    if (output.isNull() || output.node() != oldNode)
        return;
    String const name = output.name();
    if (newNode.hasOutput(name, AttrType::Null))
        input.connect(newNode.output(name));
    else
        input.disconnect();
}

quelt_sdk::Node findOrCreateNode(interfaces::IScene* scene, String name, String type)
{
    if (!scene)
        return quelt_sdk::Node();
    // The name alone decides: a node found under it is returned whatever its type, and type
    // matters just for creation.
    if (interfaces::INode* found = scene->findNode(name))
        return quelt_sdk::Node(found);
    return quelt_sdk::Node(scene->createNode(type, name, String()));
}

} // namespace tq::quelt_sdk::impl
