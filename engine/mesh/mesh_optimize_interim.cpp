// Stand-in for the mesh optimisation until the SDK's mesh utilities land:
// each mesh is checked (Node::checkMesh) and nothing more. It does not weld
// repeated vertices, so it leaves a mesh's "optimized" input as it is: that
// input records a weld, and none was made. A mesh that still carries a legacy
// "triangles" list is not converted to polygons either; it fails its check
// for want of polygons, and a warning says why. It works through the list on
// the caller's thread. The optimiser of the mesh utilities replaces this
// file.
//
// A mesh that is not welded renders exactly as one that is (welding only
// shares vertices), so no warning is given for the weld itself.

#include "core/system/tq_log_once.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/mesh/mesh_utils.h"

namespace tq::quelt_sdk {

namespace impl {

namespace {

bool holdsElements(Node const& mesh, char const* name)
{
    if (!mesh.hasInput(String(name), AttrType::Null))
        return false;
    return mesh.input(String(name)).asBuffer().count > 0;
}

} // namespace

bool optimizeMeshes(NodeVector meshes)
{
    static LogOnce legacyTriangles;
    bool allValid = true;
    for (std::uint64_t i = 0; i < meshes.size(); ++i) {
        Node mesh = meshes[i];
        if (mesh.isNull() || !mesh.isTypeOf(String("mesh")))
            continue;
        if (holdsElements(mesh, "triangles") && !holdsElements(mesh, "polygons"))
            legacyTriangles.warning("Mesh '%s' holds a legacy \"triangles\" list, which is not converted to "
                                    "polygons yet: it is not rendered.",
                                    mesh.name().buf());
        if (!mesh.checkMesh().isEmpty())
            allValid = false;
    }
    return allValid;
}

} // namespace impl

} // namespace tq::quelt_sdk
