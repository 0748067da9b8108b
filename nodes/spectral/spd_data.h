#pragma once

// The spectral power distributions of 70 film and photo luminaires (HMI, LED,
// fluorescent and tungsten fixtures in their settings), as the spd node's
// built-in types. Every table has 101 rows at 380, 384, ... 780 nm.

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

namespace tq::spddata {

// A copy of the named fixture's (wavelength in nm, value) rows, wavelengths
// rising. The name is matched without regard to ASCII letter case; any
// other name, the empty one included, gives an empty vector. The caller
// owns the copy.
ds::Vector<math::Vec2d> getSpd(String name);

// The unit of the values: "radiance", whatever the name.
String getUnit(String name);

} // namespace tq::spddata
