#pragma once

// Measured optical constants of 37 named media (metals, glasses, liquids,
// plastics, crystals and soots), as the complex-IOR node's built-in types.
// Each medium has its own wavelength sampling; its n and k tables may differ
// in rows, and some media have no k table.

#include "core/containers/tq_vector.h"
#include "core/math/tq_math_vec.h"
#include "core/text/tq_string.h"

namespace tq::iordata {

// A copy of the named medium's table of (vacuum wavelength in nm, value)
// pairs, wavelengths rising: n, the real part of the refractive index, and
// k, the extinction coefficient. The name must equal a medium's name
// exactly, case included; any other name, and k of a medium measured
// without one, gives an empty vector. The caller owns the copy.
ds::Vector<math::Vec2d> getIorN(String name);
ds::Vector<math::Vec2d> getIorK(String name);

} // namespace tq::iordata
