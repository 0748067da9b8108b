// Converting a node to another type: a new node of that type takes over what
// the two types share (the inputs of common names and the ad hoc ones, the
// connections drawn from the old node's outputs, every node reference to the
// old node anywhere in the scene), a few type pairs map differently named
// inputs, and the old node is removed. The new node has a name of its own,
// made from its type. The whole conversion is one event group and, while
// undo records, one undo step.
//
// The scene's definitions and nodes locks are held for the whole run, so no
// other thread's edit lands between the steps.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/scene/clone_remove/input_rewrite.h"
#include "quelt_sdk/scene/clone_remove/pbr_convert.h"
#include "quelt_sdk/scene/edit_groups.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

// The main colour input of a material: the first of "color", "reflectance"
// and "transmittance" of type Rgba, else the "color" member of a "base"
// object; an empty input when there is none.
quelt_sdk::Input getColorInput(quelt_sdk::Node node)
{
    for (char const* name : {"color", "reflectance", "transmittance"}) {
        if (node.hasInput(String(name), AttrType::Rgba))
            return node.input(String(name));
    }
    if (node.hasInput(String("base"), AttrType::Object)) {
        quelt_sdk::Input base = node.input(String("base"));
        if (base.hasInput(String("color"), AttrType::Rgba))
            return base.input(String("color"));
    }
    return quelt_sdk::Input();
}

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

StringVector disneyTypes()
{
    StringVector types;
    types.push_back(String("principled"));
    types.push_back(String("uber"));
    return types;
}

bool declares(INode const* definition, String const& name)
{
    return definition && definition->hasInputNamed(name, AttrType::Null);
}

// Step 4: the inputs only the old type declares are dropped; the others
// (shared, ad hoc) are carried over, made on the new node where missing.
void transferInputs(INode* from, INode* to, INode const* fromDef, INode const* toDef)
{
    for (unsigned long long i = 0; i < from->inputCount(); ++i) {
        IInput* input = from->inputAt(i);
        if (!input)
            continue;
        String const name = input->name();
        if (declares(fromDef, name) && !declares(toDef, name))
            continue;
        if (!to->hasInputNamed(name, AttrType::Null)) {
            if (input->isArray(AttrType::Null))
                to->createArray(name, input->arrayType());
            else
                to->createInput(name, input->type());
        }
        if (to->hasInputNamed(name, AttrType::Null))
            copyInputs(Input(input), Input(to->inputNamed(name)));
    }
}

// Step 5: what an old output feeds moves to the new output of that name, in
// the order of the old output's list.
void transferOutputs(INode* from, INode* to)
{
    for (unsigned long long i = 0; i < from->outputCount(); ++i) {
        IOutput* output = from->outputAt(i);
        if (!output || !to->hasOutputNamed(output->name(), AttrType::Null))
            continue;
        IOutput* target = to->outputNamed(output->name());
        ds::Vector<IInput*> fed;
        for (unsigned long long j = 0; j < output->inputCount(); ++j)
            fed.push_back(output->inputAt(j));
        for (IInput* input : fed)
            input->connect(target);
    }
}

// The node feeding an input, or an empty node.
Node feedingNode(Input const& input)
{
    Output const output = input.output();
    return output.isNull() ? Node() : output.node();
}

// A principled or uber material back to pbr: the normal map's settings, the
// base colour texture's file and UV source, and the specularity from the IOR.
void disneyToPbr(Node const& from, Node& to)
{
    Node const normal = feedingNode(from.findInput(String("normal")));
    Node const color = feedingNode(from.findInput(String("base.color")));
    if (normal.hasInput(String("flipGreen"), AttrType::Bool))
        to["normalFlipGreen"] = normal.findInput(String("flipGreen")).asBool(false);
    if (normal.hasInput(String("strength"), AttrType::Real))
        to["normalStrength"] = normal.findInput(String("strength")).asReal(false);
    if (color.isPath()) {
        to.setPath(color.asPath());
        to["uvCoord"] |= color.findInput(String("uvCoord")).output();
    }
    to["specularity"] = from.findInput(String("specular.ior")).asReal(true) - 1.0;
}

// Any other pair: the main colour, value first, then its connection.
void transferColor(Node const& from, Node const& to)
{
    Input const before = getColorInput(from);
    Input after = getColorInput(to);
    if (before.isNull() || after.isNull())
        return;
    after = before.asRgba(false);
    after |= before.output();
}

} // namespace

// Held through the announcements, as createNode holds what it makes. A
// node already of the type is handed back as it is: nothing was announced.
INode* Scene::convertNode(INode* node, String type)
{
    if (node && node->type() == type)
        return node;
    quelt_sdk::Node made;
    convertNodeHeld(node, type, made);
    return stillHeld(made);
}

void Scene::convertNodeHeld(INode* node, String type, quelt_sdk::Node& made)
{
    if (!node) {
        logError("Cannot convert null node to type '%s'.", type.buf());
        return;
    }
    String const oldType = node->type();
    if (oldType == type) {
        made = quelt_sdk::Node(node);
        return;
    }
    interfaces::IScene* owner = node->scene(false);
    if (!owner) {
        logError("Cannot convert %s, as it has no parent scene.", node->id().buf());
        return;
    }
    if (owner != this) {
        logError("Cannot convert %s from scene %llu in scene %llu.", node->id().buf(), owner->id(), m_id);
        return;
    }

    // The groups close after the locks, and so after the announcements.
    EditGroups groups(*this);
    DataLock defsLock(m_defsMutex);
    DataLock nodesLock(m_nodesMutex);
    INode* const newDef = findDefType(type);
    if (!newDef) {
        logError("Cannot convert %s to unknown node type '%s'.", node->id().buf(), type.buf());
        return;
    }

    groups.open();

    INode* created = createNode(type, String(), String());
    if (!created)
        return;
    // The old node may be released by its removal; the handle keeps it
    // readable for the descriptions.
    Node oldNode(node);
    Node newNode(created);

    transferInputs(node, created, findDefType(oldType), newDef);
    transferOutputs(node, created);

    // Over a copy: an observer told of a change may edit the node list.
    NodeList const nodes(m_nodes);
    for (INode* other : nodes) {
        if (other == node)
            continue;
        for (unsigned long long i = 0; i < other->inputCount(); ++i)
            replaceNodeRefs(Input(other->inputAt(i)), oldNode, newNode);
    }

    StringVector const disney = disneyTypes();
    if (oldNode.isTypeOf(String("pbr")) && newNode.isTypeOf(disney))
        pbrToDisney(this, oldNode, newNode);
    else if (oldNode.isTypeOf(disney) && newNode.isTypeOf(String("pbr")))
        disneyToPbr(oldNode, newNode);
    else
        transferColor(oldNode, newNode);

    // A pbr material makes its own normals from its set.
    if (newNode.isTypeOf(String("pbr")))
        newNode.findInput(String("normal")).disconnect();

    notifyNodeConverted(node, created);
    removeNode(node);

    // Without a definition for the old type (definitions cleared while nodes
    // remain), its type name stands for its label.
    INode* const oldDef = findDefType(oldType);
    String const oldLabel = oldDef ? oldDef->label(String("auto")) : oldType;
    groups.describe(
        String::format("Convert %s to %s", oldNode.displayName().buf(), newDef->label(String("auto")).buf()),
        String::format("Convert %s to %s", newNode.displayName().buf(), oldLabel.buf()));
    made = quelt_sdk::Node(created);
}

} // namespace tq::quelt_sdk::impl
