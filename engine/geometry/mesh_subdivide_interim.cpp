// Stand-in: meshes are not subdivided yet. The mesh is left as it is, the
// build falls back to the node's own polygons, and a warning once per render
// says so (the build's own message is for a real lack of memory).

#include "engine/geometry/mesh.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

bool Mesh::subdivisionAvailable()
{
    return false;
}

bool Mesh::subdivide(bool, bool& normalsDone)
{
    static LogOnce notice;
    notice.warning("Meshes are not subdivided yet: '%s' renders from its own polygons.", node.name().buf());
    normalsDone = false;
    return false;
}

} // namespace tq::quelt
