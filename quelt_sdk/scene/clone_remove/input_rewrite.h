#pragma once

// Rewriting the inputs of a node and of the nodes around it when a node
// leaves the scene or is replaced by a node of another type. Each walks one
// input and, for Array and Object inputs, its children; every change goes
// through the ordinary input operations, so it is recorded for undo and told
// to observers like a host's edit. None reports a status: the input
// operations log their own failures.

#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

// Disconnects the input and everything below it and empties every node
// reference among them. A null input: nothing.
void clearInput(interfaces::IInput* input);

// Empties every reference to the node in the input and below it, leaving
// connections alone. Either argument null: nothing.
void clearNodeRefs(interfaces::IInput* input, interfaces::INode* node);

// Gives `to` the connection and value of `from` where the types allow a
// connection between them, then does the same for the children, creating in
// `to` the children it lacks. Inputs named "preview" (rendered thumbnails)
// are not copied at all.
void copyInputs(quelt_sdk::Input from, quelt_sdk::Input to);

// Re-points node references from `oldNode` to `newNode` in the input and
// below it, and moves a connection from an output of `oldNode` to
// `newNode`'s output of the same name, or drops it when there is none.
void replaceNodeRefs(quelt_sdk::Input input, quelt_sdk::Node oldNode, quelt_sdk::Node newNode);

// The scene's node of that name whatever its type, else a new node of the
// type under that name. An empty handle when neither works.
quelt_sdk::Node findOrCreateNode(interfaces::IScene* scene, String name, String type);

} // namespace tq::quelt_sdk::impl
