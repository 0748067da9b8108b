// Replaying one host edit onto the render copy. Node, value and connection
// edits are classified by checkFlags; value edits whose consequence is plain
// (subdivision, displacement or grass of meshes, a quick material's type, a
// bevel) also mark the affected copy nodes dirty and raise flags here.

#include "engine/sdk_engine/sdk_engine.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk::impl {

namespace {

// A null handle counts as no type at all, so the branches below can test a node without checking
// for null first.
bool isA(Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

// The node a named input of `node` references, without evaluation; empty
// when the node lacks the input.
Node referencedBy(Node const& node, char const* name)
{
    if (node.isNull() || !node.hasInput(String(name), AttrType::Null))
        return Node();
    return node.input(String(name)).asNode(false);
}

// Two marks that belong together: the dirty mark singles out the node, while the geometry flag
// tells the whole run that some geometry changed. The handle comes by value because setDirty needs
// one that is not const, and the callers hold const ones.
void mark(Node node, quelt::UpdateFlags& flags)
{
    node.setDirty(true);
    flags.geometry = true;
}

void markAllMeshes(Scene const& renderCopy, quelt::UpdateFlags& flags)
{
    NodeVector const meshes = renderCopy.nodes(String("mesh"), false);
    for (std::uint64_t i = 0; i < meshes.size(); ++i)
        mark(meshes[i], flags);
}

// Walks the paths from the transform down to its meshes and marks the node at the end of each. A
// mesh reached by several paths is marked more than once, which changes nothing, as marking only
// sets values.
void markMeshLeaves(Node const& xform, quelt::UpdateFlags& flags)
{
    PathVector const paths = xform.paths(String("mesh"), false);
    for (std::uint64_t i = 0; i < paths.size(); ++i)
        mark(paths[i].leaf(), flags);
}

// Gathers the node's dependency list anew on each call and searches it in order, so callers should
// narrow down the nodes they ask about first.
bool dependsOn(Node const& node, Node const& on)
{
    NodeVector const deps = node.dependencies(false, false);
    for (std::uint64_t i = 0; i < deps.size(); ++i)
        if (deps[i] == on)
            return true;
    return false;
}

// What a changed value means for the copy's meshes and materials, before the
// value is copied.
void markDependents(Scene const& renderCopy, Node const& copyNode, Input const& copyInput, Input const& hostInput,
                    quelt::UpdateFlags& flags)
{
    // The branches below go by the type of the edited node and return once they have handled it,
    // so the search through mesh dependencies at the end is reached only by types without a
    // branch, and by a quickMaterial whose edited input is not its type.
    String const name = copyInput.name();
    if (isA(copyNode, "mesh")) {
        // New polygons make the tangents held for each step stale, so the copy's are replaced by
        // an empty buffer. Nothing is marked dirty here, since applyTo has already passed this
        // edit to checkFlags.
        if (name == String("polygons") && copyNode.hasInput(String("steps"), AttrType::Null)) {
            Input steps = Node(copyNode).input(String("steps"));
            for (unsigned long long k = 0; k < steps.inputCount(); ++k) {
                Input step = steps.input(k);
                if (step.hasInput(String("tangents"), AttrType::Null))
                    step.input(String("tangents")).set(BufRef());
            }
        }
        return;
    }
    if (isA(copyNode, "settings")) {
        // These settings bear on the tessellation of the whole scene, so no mesh can be left out.
        // A change to some other setting marks nothing here.
        if (name == String("maxSubdivLevel") || name == String("iprSubdivLevel") || name == String("subdivLevel") ||
            name == String("displacement"))
            markAllMeshes(renderCopy, flags);
        return;
    }
    if (isA(copyNode, "xform")) {
        if (name == String("subdivision"))
            markMeshLeaves(copyNode, flags);
        return;
    }
    // A subdivision node takes effect by two routes, and both are searched: a mesh may name it in
    // the override of its own subdivision input, or a transform may reference it for the meshes
    // below. A mesh found by both routes is simply marked twice.
    if (isA(copyNode, "subdivision")) {
        NodeVector const meshes = renderCopy.nodes(String("mesh"), false);
        for (std::uint64_t i = 0; i < meshes.size(); ++i) {
            Node const mesh = meshes[i];
            if (!mesh.hasInput(String("subdivision"), AttrType::Null))
                continue;
            Input const subdivision = Node(mesh).input(String("subdivision"));
            if (subdivision.hasInput(String("override"), AttrType::Null) &&
                subdivision.input(String("override")).asNode(false) == copyNode)
                mark(mesh, flags);
        }
        NodeVector const xforms = renderCopy.nodes(String("xform"), false);
        for (std::uint64_t i = 0; i < xforms.size(); ++i)
            if (referencedBy(xforms[i], "subdivision") == copyNode)
                markMeshLeaves(xforms[i], flags);
        return;
    }
    if (isA(copyNode, "displacementMap")) {
        NodeVector const meshes = renderCopy.nodes(String("mesh"), false);
        for (std::uint64_t i = 0; i < meshes.size(); ++i) {
            Node const mesh = meshes[i];
            if (!mesh.hasInput(String("displacement"), AttrType::Null))
                continue;
            // Displacement is matched by its connection, unlike grass and subdivision, which are
            // matched by node reference. The connected test comes first, so that an output is
            // asked for only where there is one.
            Input const displacement = Node(mesh).input(String("displacement"));
            if (displacement.connected() && displacement.output().node() == copyNode)
                mark(mesh, flags);
        }
        return;
    }
    if (isA(copyNode, "grass")) {
        NodeVector const meshes = renderCopy.nodes(String("mesh"), false);
        for (std::uint64_t i = 0; i < meshes.size(); ++i)
            if (referencedBy(meshes[i], "grass") == copyNode)
                mark(meshes[i], flags);
        return;
    }
    if (isA(copyNode, "bevel")) {
        flags.materials = true;
        return;
    }
    if (isA(copyNode, "quickMaterial") && name == String("type")) {
        flags.materials = true;
        // The copy still holds the old type here and the host the new one, so testing both catches
        // a material that becomes an emitter as well as one that stops being one. Going from
        // "emitter" to another type, the host's test fails but the copy's succeeds, and geometry
        // is raised along with materials.
        if (hostInput.asString(false) == String("emitter") || copyInput.asString(false) == String("emitter"))
            flags.geometry = true;
        return;
    }
    // Anything else may feed a displaced or grassy mesh through its network.
    NodeVector const meshes = renderCopy.nodes(String("mesh"), false);
    // Only meshes with a connected displacement or a grass reference are kept, because dependsOn
    // is costly. With 1000 meshes of which 3 are displaced, 3 dependency lists are built instead
    // of 1000.
    ds::Vector<Node> candidates;
    for (std::uint64_t i = 0; i < meshes.size(); ++i) {
        Node const mesh = meshes[i];
        bool const displaced = mesh.hasInput(String("displacement"), AttrType::Null) &&
                               Node(mesh).input(String("displacement")).connected();
        bool const grassy = !referencedBy(mesh, "grass").isNull();
        if (displaced || grassy)
            candidates.push_back(mesh);
    }
    for (Node const& mesh : candidates)
        if (dependsOn(mesh, copyNode))
            mark(mesh, flags);
}

} // namespace

// Carries one edit from the host's scene to its counterpart in the render copy and adds to the
// flags, which build up over the batch. The order within a case matters: a changed value is
// classified while the copy still holds the old one, whereas removals and connections are
// classified once the copy has been altered. An edit whose counterpart cannot be found is dropped.
void Engine::Action::applyTo(SceneInfo const& info, Scene& renderCopy, NodeVector const& cameraDependencies,
                             Path& cameraPath, quelt::UpdateFlags& flags) const
{
    switch (type) {
    case NodeAdded: {
        Node copy = findNode(renderCopy, node, false);
        if (copy.isNull())
            copy = findNode(renderCopy, node, true);
        if (!copy.isNull())
            checkFlags(info, renderCopy, cameraDependencies, cameraPath, copy, Input(), node, Input(), flags);
        break;
    }
    case NodeRemoved: {
        Node const copy = findNode(renderCopy, node, false);
        if (copy.isNull())
            break;
        renderCopy.removeNode(copy);
        // The handle found before the removal is used here, since a fresh lookup could no longer
        // find the node in the copy.
        checkFlags(info, renderCopy, cameraDependencies, cameraPath, copy, Input(), node, Input(), flags);
        break;
    }
    case InputAdded: {
        Input const parent = input.parent();
        // Only a node's own inputs are created here. Array elements are made up for when their
        // value changes, in the InputChanged case.
        if (!parent.isNull() && (parent.isArray(AttrType::Null) || parent.isObject()))
            break;
        Node copyNode = findNode(renderCopy, input.node(), false);
        if (copyNode.isNull())
            break;
        Input copyInput = findInput(renderCopy, input, false);
        if (copyInput.isNull())
            copyInput = copyNode.createInput(input.name(), input.type());
        if (!copyInput.isNull())
            copyInput.set(input);
        break;
    }
    case InputRemoved: {
        Input const parent = input.parent();
        // The reverse of the test for added inputs: only array elements and object members are
        // taken out, while a node's own input stays in the copy.
        if (parent.isNull() || !(parent.isArray(AttrType::Null) || parent.isObject()))
            break;
        Input parentCopy = findInput(renderCopy, parent, false);
        if (parentCopy.isNull())
            break;
        parentCopy.removeInput(input.name());
        // What the list fed is classified as an edit of the list: a child
        // taken from a transform leaves the geometry, a layer taken from a
        // material changes the material.
        checkFlags(info, renderCopy, cameraDependencies, cameraPath, parentCopy.node(), parentCopy, parent.node(),
                   parent, flags);
        break;
    }
    case InputChanged: {
        Input const parent = input.parent();
        if (!parent.isNull() && parent.isArray(AttrType::Null)) {
            // The element can be looked up only once the copy's array is long enough. If the host
            // has 5 elements and the copy 3, two are appended, and the edit of the fifth finds its
            // place. A longer copy is not shortened.
            Input parentCopy = findInput(renderCopy, parent, true);
            if (!parentCopy.isNull()) {
                // Grow only while the count grows: a refused append must not
                // spin forever under the engine's locks.
                while (parentCopy.inputCount() < parent.inputCount()) {
                    unsigned long long const before = parentCopy.inputCount();
                    parentCopy.appendElement();
                    if (parentCopy.inputCount() <= before)
                        break;
                }
            }
        }
        Input copyInput = findInput(renderCopy, input, true);
        if (copyInput.isNull())
            break;
        // Done before the types are compared, so the output switch is carried over even when the
        // value is not.
        copyInput.disableOutput(input.outputDisabled());
        if (input.type() != copyInput.type())
            break;
        Node const copyNode = copyInput.node();
        checkFlags(info, renderCopy, cameraDependencies, cameraPath, copyNode, copyInput, input.node(), input,
                   flags);
        if (input.type() == AttrType::Node) {
            // The copy must refer to its own nodes, so the host's node is translated to its
            // counterpart first. The edit is then classified a second time with that target, as
            // the first pass looked only at the node holding the reference.
            Node const target = findNode(renderCopy, input.asNode(false), true);
            copyInput.set(target);
            if (!target.isNull())
                checkFlags(info, renderCopy, cameraDependencies, cameraPath, target, copyInput, input.node(), input,
                           flags);
            break;
        }
        // Must come before the value is set, because it compares the copy's old value with the
        // host's new one.
        markDependents(renderCopy, copyNode, copyInput, input, flags);
        copyInput.set(input);
        break;
    }
    case InputConnected: {
        Input copyInput = findInput(renderCopy, input, true);
        if (copyInput.isNull())
            break;
        Output const copyOutput = findOutput(renderCopy, input.output(), true);
        // The copy's input is joined to the copy's own output, never to the host's.
        copyInput |= copyOutput;
        Node const hostNode = input.node();
        checkFlags(info, renderCopy, cameraDependencies, cameraPath, copyInput.node(), copyInput, hostNode, input,
                   flags);
        if (!flags.generators) {
            // This list is compared with the host's node, not the copy's. One match settles it, so
            // the search ends there.
            NodeVector const& deps = info.scatterDependencyNodes;
            for (std::uint64_t i = 0; i < deps.size(); ++i) {
                if (deps[i] == hostNode) {
                    flags.generators = true;
                    flags.geometry = true;
                    break;
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace tq::quelt_sdk::impl
