#include "engine/geometry/surfaces.h"

namespace tq::quelt {

// Always the Julia set within its own block's box; the node's inputs do not
// choose the fractal.
bool FractalSurface::createOrUpdate(quelt_sdk::Node n)
{
    if (n == node && !n.isNull() && !n.dirty(false))
        return valid;
    node = n;
    kind = 1;
    box = Bbox{julia.boxMin, julia.boxMax};
    bounds = box;
    valid = true;
    return true;
}

} // namespace tq::quelt
