// Stand-in for the mesh optimisation until the SDK's mesh utilities land:
// each mesh is checked (Node::checkMesh) and, when it passes, marked
// "optimized". It does not yet weld repeated vertices, convert a legacy
// "triangles" input into "polygons", or spread the meshes over a worker pool;
// it works through the list on the caller's thread. The optimiser of the mesh
// utilities replaces this file.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/mesh/mesh_utils.h"

namespace tq::quelt_sdk {

namespace impl {

bool optimizeMeshes(NodeVector meshes)
{
    bool allValid = true;
    for (std::uint64_t i = 0; i < meshes.size(); ++i) {
        Node mesh = meshes[i];
        if (mesh.isNull() || !mesh.isTypeOf(String("mesh")))
            continue;
        if (!mesh.checkMesh().isEmpty()) {
            allValid = false;
            continue;
        }
        if (mesh.hasInput(String("optimized"), AttrType::Bool)) {
            Input optimized = mesh.input(String("optimized"));
            if (!optimized.asBool())
                optimized.set(true);
        }
    }
    return allValid;
}

} // namespace impl

} // namespace tq::quelt_sdk
