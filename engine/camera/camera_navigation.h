#pragma once

// Interactive navigation of a lens camera. Both lens cameras move alike: only
// the position, the view point and the frame change, and every turn puts the
// view point back at the focus distance along the new view direction. The
// camera hands in references to its own fields; nothing here may run while
// the camera renders.

#include "core/containers/quelt_arrays.h"
#include "engine/base/tangent_frame.h"

namespace tq::quelt {

// The part of a camera that navigation moves, and the focus distance that
// stays.
struct NavigationPose {
    float3& position;
    float3& viewPoint;
    TangentFrame& frame;
    float focusDistance;
};

namespace navigation {

// Along the view direction w.
void walk(NavigationPose pose, float distance) noexcept;
// Across the image plane: offset.x along u (right), offset.y along −v (down).
void pan(NavigationPose pose, float2 offset) noexcept;
// Tilts v and w about the camera's right axis u.
void rotateByAxisX(NavigationPose pose, float angle) noexcept;
// Turns the whole frame about the world y axis.
void rotateByAxisY(NavigationPose pose, float angle) noexcept;
// Orbits about the world y axis through the world origin.
void rotatePhiAroundOrigin(NavigationPose pose, float angle) noexcept;
// Orbits about the camera's right axis through the world origin.
void rotateThetaAroundOrigin(NavigationPose pose, float angle) noexcept;

} // namespace navigation

} // namespace tq::quelt
