#pragma once

// A node's colour passed through a colour processor: the processors work on
// float channels, so one colour goes as a single pixel of three channels and
// comes back through single precision.

#include "core/io/image_io.h"

namespace tq::nodes {

// Converts the three doubles at `rgb` in place.
inline void convertPixel(imageio::Processor const& processor, double* rgb)
{
    float pixel[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
    processor.apply(pixel);
    rgb[0] = pixel[0];
    rgb[1] = pixel[1];
    rgb[2] = pixel[2];
}

} // namespace tq::nodes
