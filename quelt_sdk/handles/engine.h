#pragma once

// The SDK engine. So far it offers only the mesh optimisation that model
// importers and render preparation share; the engine object with its
// rendering, observers and scene loading joins this class later.

#include "core/tq_export.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt_sdk {

class TQ_API Engine {
public:
    // Optimises one mesh node (see impl::optimizeMeshes): true when it passed
    // its check. A node that is not a mesh is passed over and counts as
    // success.
    static bool optimizeMesh(Node mesh);
};

} // namespace tq::quelt_sdk
