// Stand-in: meshes are not subdivided yet. The mesh is left as it is and the
// build falls back to the node's own polygons with its subdivision warning.

#include "engine/geometry/mesh.h"

namespace tq::quelt {

bool Mesh::subdivide(bool, bool& normalsDone)
{
    normalsDone = false;
    return false;
}

} // namespace tq::quelt
