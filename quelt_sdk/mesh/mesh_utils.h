#pragma once

// The SDK's mesh utilities: the number of points a mesh's polygons need, the
// validation of mesh nodes for rendering and the optimisation of a list of
// meshes (welding equal vertices; built by the engine, declared here so that
// the SDK's engine handle can reach it). A mesh node's own check is
// Node::checkMesh().

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt_sdk {

// One more than the largest index of the mesh's "polygons" (Vec4u) buffer, in
// unsigned 32-bit arithmetic: 1 for an empty buffer, 0 when an index is
// 4294967295 or the node is not a mesh.
std::uint32_t getMeshMaxRequiredIndex(Node mesh);

namespace impl {

// The named input of the node, or member of the object, without adding one:
// an empty handle when there is none. The mesh utilities read through these
// so that they may run on worker threads while other nodes change.
Input existingInput(quelt_sdk::Node const& node, char const* name);
Input existingInput(Input const& object, char const* name);

// The first reason the mesh cannot be rendered, naming the mesh; empty when
// it can, and for a mesh rendered as a proxy shape ("renderAs" other than
// "mesh"). A node that is not a mesh (an empty handle included) is reported
// as such. Never logs.
String checkMesh(quelt_sdk::Node mesh);

// The non-empty texts of checkMesh, in the order of the nodes.
StringVector checkMeshes(NodeVector meshes);

// Converts legacy "triangles" lists, checks and welds equal vertices of every
// mesh of the list, each once (its "optimized" input records it); true when
// every mesh passed its check. Nodes that are not meshes are passed over.
bool optimizeMeshes(NodeVector meshes);

} // namespace impl

} // namespace tq::quelt_sdk
