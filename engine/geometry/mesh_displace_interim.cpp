// Stand-in: meshes are not displaced yet. The mesh is left as it is and the
// build falls back to the node's own data with its displacement warning.

#include "engine/geometry/mesh.h"

namespace tq::quelt {

bool Mesh::displace(quelt_sdk::Path const&, bool& normalsDone)
{
    normalsDone = false;
    return false;
}

} // namespace tq::quelt
