#pragma once

// The 16-bit float of USD values: Imath's half, bit for bit.

#include <Imath/half.h>

namespace tq::usd {

using GfHalf = Imath::half;

} // namespace tq::usd
