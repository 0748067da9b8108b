#pragma once

// The mesh optimiser's entry points beyond the SDK's impl::optimizeMeshes
// (quelt_sdk/mesh/mesh_utils.h): the form with a worker count, and the C
// functions that model importers find by name in the running process.

#include "core/tq_export.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::impl {

// impl::optimizeMeshes on at most `threads` workers (0: one per logical
// processor). A list of one mesh is done on the calling thread. The meshes
// come out the same whatever the count.
bool optimizeMeshes(NodeVector meshes, unsigned int threads);

} // namespace tq::quelt_sdk::impl

extern "C" {
// Engine::optimizeMesh on the node; a null node is passed over (true).
TQ_API bool EngineOptimizeMesh(tq::quelt_sdk::interfaces::INode* node);
// Engine::optimizeMeshes on the first `count` nodes of the array (none when
// the count is below 1; a null entry is passed over).
TQ_API bool EngineOptimizeMeshes(tq::quelt_sdk::interfaces::INode** nodes, int count);
}
