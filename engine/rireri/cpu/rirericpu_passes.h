#pragma once

// The extra output passes of a render of the path tracer: one record per
// extra-pass node of the scene, each with its own image.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt::rireri::cpu {

class Passes {
public:
    // Rebuilds the records for the extra passes of `scene` at `size`.
    bool create(quelt_sdk::Scene scene, uint2 size);

    // The nodes of the current passes, in their order.
    Vector<quelt_sdk::Node, false> nodes;
};

} // namespace tq::quelt::rireri::cpu
