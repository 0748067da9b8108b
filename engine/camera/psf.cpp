// The lens effects' kernels. Bloom is a glare function of the angle from the
// centre; diffraction is the aperture's far field (the squared magnitude of
// its Fourier transform) read at every wavelength of the visible range,
// shorter wavelengths spreading less, and integrated into X, Y and Z. Every
// kernel is normalised to sum 1 and transformed once, padded so that the
// effects' convolutions do not wrap around.

#include "engine/camera/psf.h"

#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/images/thread_slots.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tq::quelt {

namespace {

// Angular spreads of the glare, in radians: 1500°, 4° and 0.5°.
constexpr float kSpread1500 = 26.179939f;
constexpr float kSpread4 = 0.06981317f;
constexpr float kSpreadHalf = 0.008726646f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kNinth = 0.11111111f;
constexpr float kMaxDiffusion = 10.0f;
// The glare's terms: a halo falling as 1/θ², a bright core and a 1/θ³
// tail, θ in degrees shifted by a small offset so that the centre stays
// finite.
constexpr float kHalo = 9.987061f;
constexpr float kCore = 1002240.0f;
constexpr float kCoreFalloff = 10000.0f;
constexpr float kTailWeight = 0.478f;
constexpr double kTail = 20.91;
constexpr float kAngleOffset = 0.02f;
// Values below these are cut from the kernels' borders.
constexpr float kBloomCut = 1e-11f;
constexpr float kDiffractionCut = 1e-9f;
// A 3 × 3 Gaussian of deviation 1/√3 smooths the sampled patterns.
constexpr uint2 kSmoothSize{3, 3};
constexpr float kSmoothSigma = 0.57735026f;
constexpr double kVisibleMin = 380.0;
constexpr double kVisibleMax = 725.0;
constexpr double kMillimetresPerNanometre = 1e-6;

// The smallest power of two above x.
std::uint32_t powerAbove(std::uint32_t x)
{
    return std::uint32_t(1) << std::bit_width(x);
}

// The glare's angular scale σ, in degrees, for bloom diffusion d.
float glareSpread(float d)
{
    float a, b, t;
    if (d >= 1.0f) {
        t = std::max(0.0f, std::min(1.0f, std::min(d, kMaxDiffusion) * kNinth - kNinth));
        a = kSpread4;
        b = kSpreadHalf;
    } else {
        t = d >= 0.5f ? (4.0f - 2.0f * d) * d - 1.0f : d;
        a = kSpread1500;
        b = kSpread4;
    }
    return (a + (b - a) * t) * kDegreesPerRadian;
}

// Crops to the smallest symmetric region outside which nothing exceeds the
// threshold; the image is released when there is none.
void cropSymmetric(ImageFloat& image, float threshold)
{
    int2 from{0, 0}, to{0, 0};
    if (image.obtainRegionToReduceSymmetrically(from, to, threshold))
        image.crop(from, to);
}

bool makeKernel(FilterFloat& kernel, uint2& size, ImageFloat const& image, unsigned int reference,
                unsigned int threads)
{
    if (!kernel.create(image, true))
        return false;
    size = kernel.kernel.size();
    return kernel.createFFT(uint2{powerAbove(reference + size.x - 1), powerAbove(reference + size.y - 1)}, threads);
}

// Copies the quadrant x, y ≤ R/2 into the other three, in the passes'
// fixed order.
void mirrorQuadrant(ImageFloat& img)
{
    std::uint32_t const r = img.width();
    for (std::uint32_t y = 0; y <= r / 2; ++y)
        for (std::uint32_t x = 0; x <= r / 2; ++x)
            img.at(r - 1 - x, y) = img.at(x, y);
    for (std::uint32_t y = 0; y <= r / 2; ++y)
        for (std::uint32_t x = 0; x <= r / 2; ++x)
            img.at(x, r - 1 - y) = img.at(x, y);
    for (std::uint32_t y = 0; y <= r / 2; ++y)
        for (std::uint32_t x = 0; x <= r / 2; ++x)
            img.at(r - 1 - x, r - 1 - y) = img.at(x, y);
}

} // namespace

bool PSF::createBloom(unsigned int n, float d, float v, unsigned int threads)
{
    bloomDiffusion = std::max(0.0f, std::min(kMaxDiffusion, d));
    verticalSmear = v;
    ImageFloat image;
    if (n == 0 || !image.create(uint2{n, n}))
        return false;
    image.set(0.0f);
    if (d > 0.0f) {
        float const sigma = glareSpread(d);
        float const inv = 1.0f / float(n);
        for (std::uint32_t y = 0; y < n; ++y) {
            float const py = float(y) * inv - 0.5f;
            for (std::uint32_t x = 0; x < n; ++x) {
                float const px = float(x) * inv - 0.5f;
                float const r = std::sqrt(px * px + py * py);
                float const theta = 2.0f * r * sigma;
                float const u = theta + kAngleOffset;
                float const rs = r * sigma;
                image.at(x, y) = kHalo / (u * u) + kCore * std::exp(-kCoreFalloff * rs * rs) +
                                 kTailWeight * float(kTail / (double(u) * u * u));
            }
        }
        image.normalize();
    }
    if (v > 0.0f) {
        float const line = v / float(n);
        for (std::uint32_t y = 0; y < n; ++y)
            image.at(n / 2, y) += line;
    }
    cropSymmetric(image, kBloomCut);
    if (image.empty())
        return false;
    return makeKernel(kernels[1], kernelSizes[1], image, n, threads);
}

void PSF::ComputeFarField(ImageFloat& pattern, ImageFloat const& map, unsigned int r, unsigned int m,
                          unsigned int threads)
{
    pattern.free();
    if (m == 0 || r == 0)
        return;
    std::uint32_t const p = m == 1 ? 1 : powerAbove(m - 1);
    Vector2d<ComplexF, true> spectrum;
    ImageFloat intensity;
    if (!map.computeFFTshifted(spectrum, uint2{p, p}, threads) || !intensity.create(uint2{p, p}))
        return;
    intensity.computeSquaredMagnitud(spectrum, float(p) * float(p));
    spectrum.free();
    intensity.gaussianFiltering(kSmoothSize, kSmoothSigma);
    if (p == m) {
        pattern = std::move(intensity);
    } else {
        int const lo = int(p / 2 - m / 2);
        intensity.crop(pattern, int2{lo, lo}, int2{lo + int(m) - 1, lo + int(m) - 1});
        if (pattern.empty())
            return;
    }
    uint2 const side{r, r};
    if (p > r)
        pattern.downSampling(side);
    else
        pattern.resizeBilinear(side);
    if (pattern.width() != r || pattern.height() != r) {
        pattern.free();
        return;
    }
    pattern.multiply(1.0f / pattern.maximumValue());
}

void PSF::ComputeSpectralDiffractionRows(ImageFloat& x, ImageFloat& y, ImageFloat& z, ImageFloat const& c, float s,
                                         float lambdaRef, unsigned int n, unsigned int first, unsigned int last)
{
    Spectrum spectrum;
    if (!spectrum.create(n, kVisibleMin, kVisibleMax))
        return;
    std::uint32_t const w = c.width(), h = c.height();
    float const dx = s / float(w), dy = s / float(h), half = s / 2.0f;
    // How much further out than the reference each wavelength reads the
    // pattern.
    Vector<float, true> ratios;
    if (!ratios.create(n))
        return;
    for (unsigned k = 0; k < n; ++k)
        ratios[k] = lambdaRef / float(spectrum.wavelengths[k] * kMillimetresPerNanometre);
    for (std::uint32_t py = first; py <= last && py <= h / 2; ++py) {
        float const sy = (float(py) + 0.5f) * dy - half;
        for (std::uint32_t px = 0; px <= w / 2; ++px) {
            float const sx = (float(px) + 0.5f) * dx - half;
            for (unsigned k = 0; k < n; ++k) {
                float const u = (ratios[k] * sx + half) / dx - 0.5f;
                float const v = (ratios[k] * sy + half) / dy - 0.5f;
                auto const iu = std::int64_t(u), iv = std::int64_t(v);
                bool const inside = iu >= 0 && iv >= 0 && iu < std::int64_t(w) && iv < std::int64_t(h);
                spectrum.values[k] = inside ? double(c.atBilinear(u / float(w), v / float(h))) : 0.0;
            }
            Xyz xyz{0.0f, 0.0f, 0.0f};
            SpectrumTools::SpectrumToXYZprecise_1964(xyz, spectrum);
            x.at(px, py) = xyz.x;
            y.at(px, py) = xyz.y;
            z.at(px, py) = xyz.z;
        }
    }
}

void PSF::ComputeSpectralDiffractionSubRegion(ImageFloat& x, ImageFloat& y, ImageFloat& z, ImageFloat const& c,
                                              float s, float lambdaRef, unsigned int n)
{
    ComputeSpectralDiffractionRows(x, y, z, c, s, lambdaRef, n, 0, c.height() / 2);
}

bool PSF::createDiffraction(ImageFloat const& map, unsigned int r, unsigned int m, unsigned int n, float lambdaRef,
                            float s, unsigned int threads)
{
    ImageFloat pattern;
    ComputeFarField(pattern, map, r, m, threads);
    if (pattern.empty())
        return false;

    ImageFloat planes[3];
    for (ImageFloat& plane : planes) {
        if (!plane.create(uint2{r, r}))
            return false;
        plane.set(0.0f);
    }
    // Rows of the quadrant shared among the workers; each writes only its
    // own rows of the three planes.
    unsigned const workers = std::max(1u, threads);
    unsigned const rows = r / 2 + 1;
    impl::runSlots(workers, [&](unsigned i) {
        impl::Band const band = impl::bandOf(i, workers, rows);
        if (band.last >= band.first)
            ComputeSpectralDiffractionRows(planes[0], planes[1], planes[2], pattern, s, lambdaRef, n, band.first,
                                           band.last);
    });
    pattern.free();

    for (ImageFloat& plane : planes) {
        mirrorQuadrant(plane);
        plane.gaussianFiltering(kSmoothSize, kSmoothSigma);
    }
    int2 from{0, 0}, to{0, 0};
    if (planes[1].obtainRegionToReduceSymmetrically(from, to, kDiffractionCut))
        for (ImageFloat& plane : planes)
            plane.crop(from, to);
    for (ImageFloat const& plane : planes)
        if (plane.empty())
            return false;
    for (int i = 0; i < 3; ++i)
        if (!makeKernel(kernels[i], kernelSizes[i], planes[i], r, threads))
            return false;
    return true;
}

} // namespace tq::quelt
