#pragma once

// Grass blades over a mesh: one cubic Bezier curve of four control points
// per blade, grown from roots scattered over the mesh and rendered by the
// curve set as ribbons or tubes.

#include "engine/base/tangent_frame.h"
#include "engine/geometry/curve_set.h"

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Grass : public CurveSet {
public:
    // Rebuilds every blade of the "grass" node from the roots: a point, a
    // frame and 16 UV sets per root, in the mesh's object space. Connected
    // shape inputs are evaluated at each root along `path`, the scene path
    // of the mesh carrying the grass. False, with the grass emptied, when
    // the frames or UV sets do not match the points.
    bool createOrUpdate(quelt_sdk::Path path, quelt_sdk::Node grass, Vector<float3, true> const& points,
                        Vector<TangentFrame, true> const& frames, Vector<float2, true> const& uvs);
    // Releases the curve arrays and leaves them, and the box, empty.
    void free() noexcept;
};

} // namespace tq::quelt
