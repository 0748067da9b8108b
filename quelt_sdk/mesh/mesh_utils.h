#pragma once

// The SDK's mesh utilities that mesh preprocessing relies on: the number of
// points a mesh's polygons need, and the optimisation of a list of meshes.
// A mesh node's own check is Node::checkMesh().

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt_sdk {

// One more than the largest index of the mesh's "polygons" (Vec4u) buffer, in
// unsigned 32-bit arithmetic: 1 for an empty buffer, 0 when an index is
// 4294967295 or the node is not a mesh.
std::uint32_t getMeshMaxRequiredIndex(Node mesh);

namespace impl {

// Validates every mesh of the list and marks it "optimized"; true when every
// mesh passed its check. Nodes that are not meshes are passed over.
bool optimizeMeshes(NodeVector meshes);

} // namespace impl

} // namespace tq::quelt_sdk
