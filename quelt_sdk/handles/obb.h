#pragma once

// Oriented bounding boxes of point buffers.
//
// Up to the caller's limit the box of least volume is fitted: for every face
// normal of the points' convex hull the smallest rectangle of the points
// projected along it is found by rotating calipers, and the smallest of these
// boxes and the covariance box is kept. That is exact whenever a face of the
// optimal box lies on a face of the hull (boxes, prisms and most meshes) and
// a close upper bound otherwise. Above the limit the box lies on the
// eigenvectors of the points' covariance, sized to hold every point.
//
// Flat, collinear or repeated points give zero extents along the missing
// directions and a right-handed orthonormal frame; never NaN.

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_box.h"
#include "core/tq_export.h"

namespace tq::quelt_sdk {

// The box of `points` (elements Vec3f or Pos3f): matrix columns are the three
// unit axes and the centre, extents the half lengths along the axes. Up to
// maxPointsForMinimumBox points (a negative limit means none) the smallest
// box is fitted, above it the covariance box. An empty buffer or another
// element type is logged as an error and gives the identity box.
TQ_API math::ObbT<double> computeObb(BufRef points, long long maxPointsForMinimumBox);

} // namespace tq::quelt_sdk
