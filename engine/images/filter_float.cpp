/*
 * Builds a convolution kernel, either copied from an image or computed as a Gaussian, and derives
 * its padded spectrum. createFFT transforms the kernel as it stands, so it has to run again after
 * a create call for the spectrum to match. The destructor releases the vector arrays, the spectrum
 * and the kernel.
 */
#include "engine/images/filter_float.h"

#include <cmath>

namespace tq::quelt {

FilterFloat::~FilterFloat()
{
    free();
    spectrum.free();
    kernel.free();
}

void FilterFloat::free()
{
    for (int a = 0; a < kVectorArrays; ++a) {
        if (vectorArrays[a] == nullptr)
            continue;
        for (std::uint32_t i = vectorArrayCounts[a]; i-- > 0;)
            vectorArrays[a][i].free();
        delete[] vectorArrays[a];
        // Clearing the pointer and count makes a repeated call harmless, as when the destructor
        // runs after an explicit free.
        vectorArrays[a] = nullptr;
        vectorArrayCounts[a] = 0;
    }
}

void FilterFloat::normaliseKernel()
{
    float sum = 0.0f;
    for (std::uint32_t y = 0; y < kernel.height(); ++y)
        for (std::uint32_t x = 0; x < kernel.width(); ++x)
            sum += kernel.at(x, y);
    // A sum that is zero, negative or NaN leaves the values as they are instead of dividing by it.
    if (sum > 0.0f)
        kernel.multiply(1.0f / sum);
}

bool FilterFloat::create(ImageFloat const& image, bool normalise)
{
    if (!kernel.create(image))
        return false;
    if (normalise)
        normaliseKernel();
    return true;
}

bool FilterFloat::createGaussian(uint2 size, float sigma)
{
    if (size.x == 0 || size.y == 0)
        return false;
    if (!kernel.create(size))
        return false;
    kernel.set(0.0f);
    // Offsets centred on 0: whole steps for an odd side, half steps for an
    // even one (n = 4: -1.5, -0.5, 0.5, 1.5).
    float const ox0 = 0.5f - float(size.x) * 0.5f;
    float const oy0 = 0.5f - float(size.y) * 0.5f;
    // The exponent's factor, -1 / (2 sigma^2). For a 2 x 2 kernel with sigma 1 each cell lies at
    // squared distance 0.5 and gets exp(-0.25), which normalising turns into 0.25.
    float const k = -0.5f * (1.0f / (sigma * sigma));
    for (std::uint32_t j = 0; j < size.y; ++j) {
        float const oy = oy0 + float(j);
        for (std::uint32_t i = 0; i < size.x; ++i) {
            float const ox = ox0 + float(i);
            kernel.at(i, j) = std::exp((ox * ox + oy * oy) * k);
        }
    }
    normaliseKernel();
    return true;
}

bool FilterFloat::createFFT(uint2 paddedSize, unsigned int threads)
{
    return kernel.computeFFT(spectrum, paddedSize, threads);
}

} // namespace tq::quelt
