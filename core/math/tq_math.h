#pragma once

// The math value types: vectors, points, quaternions, colours, matrices,
// transforms, boxes and pixel regions.

#include "core/math/tq_math_base.h"
#include "core/math/tq_math_box.h"
#include "core/math/tq_math_color.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_quat.h"
#include "core/math/tq_math_region.h"
#include "core/math/tq_math_vec.h"
#include "core/math/tq_math_xform.h"
