#pragma once

// The point-spread functions of the lens effects: the bloom kernel and the
// three diffraction kernels (X, Y, Z), each a filter normalised to sum 1 with
// its forward spectrum at a padded power-of-two size.

#include "core/containers/quelt_arrays.h"
#include "engine/images/filter_float.h"

namespace tq::quelt {

class PSF {
public:
    PSF() = default;
    PSF(PSF const&) = delete;
    PSF& operator=(PSF const&) = delete;

    // Diffraction uses all three (X, Y, Z); bloom only the second.
    FilterFloat kernels[3];
    // The kernels' sizes after cropping.
    uint2 kernelSizes[3] = {{0, 0}, {0, 0}, {0, 0}};
    // What the bloom kernel was made for; -1 until it is made. The film
    // compares them with the sensor's current settings.
    float bloomDiffusion = -1.0f;
    float verticalSmear = -1.0f;
};

} // namespace tq::quelt
