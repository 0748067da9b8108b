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

    // The glare of an n × n sensor patch for bloom diffusion d (0 to 10):
    // a function of the angle from the centre whose spread narrows as d
    // grows, plus a vertical smear line of weight v (0 to 1) through the
    // centre column. True when the kernel's spectrum was made.
    bool createBloom(unsigned int n, float diffusion, float smear, unsigned int threads);
    // The far field of the M × M aperture map spread over n wavelengths and
    // integrated into CIE 1964 X, Y and Z on an R × R sensor patch of side
    // S mm, the map's pattern standing for the reference wavelength (mm).
    // True when all three kernel spectra were made.
    bool createDiffraction(ImageFloat const& apertureMap, unsigned int kernelSide, unsigned int mapSide,
                           unsigned int samples, float referenceWavelength, float sensorSide, unsigned int threads);
    // The far field of the map: its spectrum's squared magnitude, zero
    // frequency in the middle, lightly blurred, brought to R × R and scaled
    // to a peak of 1. Empty when a transform or an image cannot be had.
    static void ComputeFarField(ImageFloat& pattern, ImageFloat const& apertureMap, unsigned int kernelSide,
                                unsigned int mapSide, unsigned int threads);
    // The X, Y and Z of the top-left quadrant (with the middle row and
    // column) of the sensor patch from the normalised far field `pattern`.
    static void ComputeSpectralDiffractionSubRegion(ImageFloat& x, ImageFloat& y, ImageFloat& z,
                                                    ImageFloat const& pattern, float sensorSide,
                                                    float referenceWavelength, unsigned int samples);
    // The same over the rows first to last (inclusive) of the quadrant: the
    // share one worker thread takes.
    static void ComputeSpectralDiffractionRows(ImageFloat& x, ImageFloat& y, ImageFloat& z, ImageFloat const& pattern,
                                               float sensorSide, float referenceWavelength, unsigned int samples,
                                               unsigned int first, unsigned int last);

    // Diffraction uses all three (X, Y, Z); bloom only the second.
    FilterFloat kernels[3];
    // The kernels' sizes after cropping.
    uint2 kernelSizes[3] = {{0, 0}, {0, 0}, {0, 0}};
    // What the bloom kernel was made for, the diffusion clamped to [0, 10]
    // as the sensor reports it; -1 until it is made. The film compares them
    // with the sensor's current settings.
    float bloomDiffusion = -1.0f;
    float verticalSmear = -1.0f;
};

} // namespace tq::quelt
