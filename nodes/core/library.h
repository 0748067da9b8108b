#pragma once

// The core node library's set-up and the hidden-node lookup of the smart
// materials. The node-library loader runs libInit when it loads the core
// definitions and libFree when the last scene holding them lets go.

#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <OpenImageIO/oiioversion.h>

#include <cstdint>

OIIO_NAMESPACE_BEGIN
class ImageCache;
OIIO_NAMESPACE_END

// The first call takes the process's shared image cache and sets its memory
// budget (4096 MB) and its errors reported per file (1); later calls only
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

// What libInit has set up: the shared image cache (null before the first
// call) and the number of calls so far.
OIIO::ImageCache* sharedImageCache();
std::uint32_t libInitCount();

} // namespace tq::nodes
