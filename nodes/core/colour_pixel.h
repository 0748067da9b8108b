#pragma once

// A node's colour passed through a colour processor: the processors work on
// images of float channels, so one colour goes as a single pixel of three
// channels and comes back through single precision.

#include <OpenImageIO/color.h>

namespace tq::nodes {

// Converts the three doubles at `rgb` in place.
inline void convertPixel(OIIO::ColorProcessor const& processor, double* rgb)
{
    float pixel[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
    processor.apply(pixel, 1, 1, 3, sizeof(float), sizeof(pixel), sizeof(pixel));
    rgb[0] = pixel[0];
    rgb[1] = pixel[1];
    rgb[2] = pixel[2];
}

} // namespace tq::nodes
