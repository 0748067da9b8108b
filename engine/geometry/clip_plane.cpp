#include "engine/geometry/surfaces.h"

namespace tq::quelt {

// One element and never hit: the path tracer clips against the scene's
// clip-plane records, not through the intersector.
std::uint64_t ClipPlane::onGetNumElements() const
{
    return 1;
}

} // namespace tq::quelt
