// Stand-in: meshes are not displaced yet. The mesh is left as it is, the
// build falls back to the node's own data, and a warning once per render
// says so (the build's own message is for a real lack of memory).

#include "engine/geometry/mesh.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

bool Mesh::displacementAvailable()
{
    return false;
}

bool Mesh::displace(quelt_sdk::Path const&, bool& normalsDone)
{
    static LogOnce notice;
    notice.warning("Meshes are not displaced yet: '%s' renders without its displacement.", node.name().buf());
    normalsDone = false;
    return false;
}

} // namespace tq::quelt
