#pragma once

// A colour gradient: 256 linear RGB stops spread evenly over [0, 1].

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class ColorGradient {
public:
    // The colour at t: the first stop for t not above 0, the last for t at 1
    // or above, linear between neighbouring stops otherwise.
    float3 lookup(float t) const noexcept;

    Vector<Rgb, true> colors;
};

// The built-in gradient of the diagnostic views.
extern ColorGradient const ColorGradientInferno;

} // namespace tq::quelt
