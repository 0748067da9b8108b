#pragma once

// The core node library's set-up and the hidden-node lookup of the smart
// materials. The node-library loader runs libInit when it loads the core
// definitions and libFree when the last scene holding them lets go.

#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

// The first call sets the memory budget (4096 MB) and the errors reported
// per file (1) of the process's shared image cache, as soon as the image
// library is there (tq::imageio::limitSharedImageCache); later calls only
// count. Returns 0.
extern "C" TQ_API int libInit();
// Changes nothing: the shared cache serves the whole process until it ends.
// Returns 0.
extern "C" TQ_API int libFree();

// The scene's node of that name, whatever its type, else a new node of that
// type under that name. Smart materials name their hidden nodes after
// themselves, so a later preparation finds the nodes an earlier one made.
TQ_API tq::quelt_sdk::Node findOrCreateNode(tq::quelt_sdk::Scene scene, tq::String name, tq::String type);

namespace tq::nodes {

// The number of libInit calls so far.
std::uint32_t libInitCount();

} // namespace tq::nodes
