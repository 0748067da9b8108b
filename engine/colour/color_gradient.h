#pragma once

// 256-entry colour ramps in linear RGB, for false-colour diagnostic images.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class ColorGradient {
public:
    // Decodes 256 sRGB-encoded entries to linear; an allocation failure
    // leaves the gradient empty (lookup then gives black).
    explicit ColorGradient(Rgb const (&encoded)[256]);
    ColorGradient(ColorGradient const&) = delete;
    ColorGradient& operator=(ColorGradient const&) = delete;
    ~ColorGradient();

    // The colour at t: entry 0 for t <= 0, the last for t >= 1, linear
    // between neighbouring entries in between.
    Rgb lookup(float t) const;

    Vector<Rgb, true> colors;
};

// Built when the library loads, read-only afterwards.
extern ColorGradient const ColorGradientMagma;
extern ColorGradient const ColorGradientInferno;
extern ColorGradient const ColorGradientTurbo;
extern ColorGradient const ColorGradientViridis;

} // namespace tq::quelt
