#pragma once

// The position, rotation and scale metadata a transform's matrix input keeps
// beside the matrix, for hosts that edit transforms by their parts.

#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk {

// Writes the metadata "pos" (Pos3: the translation), "rot" (Vec3: X, Y and Z
// angles in radians with m = T · Rz(Z) · Ry(Y) · Rx(X) · S) and "sca" (Vec3:
// the axis lengths times m15, each negated when its column's product is
// negative) of `xform` from `m`. An axis shorter than 1e-12 leaves no
// rotation to recover: "rot" becomes (0, -0, 0). An empty input takes nothing.
void updateXform(Input xform, math::Mat4d const& m);

} // namespace tq::quelt_sdk
