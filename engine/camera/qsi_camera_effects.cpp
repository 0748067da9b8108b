// The lens effects the legacy film applies to a finished image: aperture
// diffraction and bloom convolve the three channels with point-spread
// functions by FFT; sensor dirt multiplies them by a map no setting loads.
// Each point-spread function is prepared once per camera object and reused.

#include "engine/camera/qsi_camera.h"

#include "engine/camera/tonemapping.h"
#include "engine/images/convolution.h"
#include "engine/solvers/solver_old.h"
#include "engine/util/logdev.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// The aperture radius in millimetres is f · 500 / N for f in metres.
constexpr float kRadiusPerFocal = 500.0f;
constexpr float kMillimetresPerMetre = 1000.0f;
// Ratios of the covered side to the aperture radius: the map spans the
// reference wavelength's far field over the sensor at 4096 or 8192 pixels.
constexpr float kCoverage4096 = 1484.7999f;
// Each ratio is half the map side times the reference wavelength times 1000: 4096 · 0.000725 ·
// 1000 / 2 = 1484.8, and twice that for 8192. They therefore change together with kMap4096,
// kMap8192 and kReferenceWavelength.
constexpr float kCoverage8192 = 2969.5999f;
constexpr unsigned kMap4096 = 4096;
constexpr unsigned kMap8192 = 8192;
constexpr float kLeastCoverage = 1.01f;
constexpr float kNoTransmission = 1e-8f;
constexpr unsigned kSpectralSamples = 32;
constexpr float kReferenceWavelength = 0.000725f;
// The largest kernel side of either effect: the kernel spectra of a larger
// one would take gigabytes (three of 16384² at 4K).
constexpr unsigned kMaxKernelSide = 4096;
// The saturation mask: a steep logistic step around a tone-mapped Y of 1.3.
constexpr double kSaturationLevel = 1.3;
constexpr double kSaturationSteepness = 10.0;
constexpr double kExpFloor = -80.0;

void report(SolverOld* solver, float fraction, unsigned step, unsigned steps)
{
    if (solver != nullptr)
        solver->notifyProgressQsi(fraction, step, steps);
}

// A copy of the channel for convolution, times `mask` when given. A
// non-finite pixel counts as 0: one would spread through the transforms to
// the whole channel.
bool convolvedCopy(ImageFloat& copy, ImageFloat const& channel, ImageFloat const* mask)
{
    // With a mask, both images are read by the same index, so the mask needs at least as many
    // pixels as the channel. computeBloom makes sure of this by comparing the sizes first.
    if (!copy.create(channel.size()))
        return false;
    std::uint64_t const n = channel.pixelCount();
    float const* in = channel.image.data;
    float* out = copy.image.data;
    for (std::uint64_t i = 0; i < n; ++i) {
        float const v = mask != nullptr ? in[i] * mask->image.data[i] : in[i];
        // The test comes after the multiplication, so an infinite pixel under a zero mask, which
        // gives NaN, also becomes 0.
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
    return true;
}

void warnNoMemory(char const* effect)
{
    // The static notice belongs to this function, so diffraction and bloom share one.
    static LogOnce notice;
    notice.warning("The image is left without %s: its working images could not be allocated.", effect);
}

bool sameSize(ImageFloat const& a, ImageFloat const& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

uint2 halfOf(uint2 size)
{
    // Half the kernel's side, rounded down, is the offset handed to the convolution: a 3840 kernel
    // gives 1920.
    return uint2{size.x / 2, size.y / 2};
}

} // namespace

void QsiCamera::computeDiffraction(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* solver,
                                   unsigned int threads, unsigned int step, unsigned int steps)
{
    // The preparation reports up to 0.2 of the stage itself. When it was done by an earlier call,
    // progress goes straight from 0 to 0.9.
    report(solver, 0.0f, step, steps);
    if (!initDiffraction(solver, threads, step, steps))
        return;
    report(solver, 0.9f, step, steps);
    sys::Time const start;
    logInfo("Compute diffraction...");
    ImageFloat* channels[3] = {&c0, &c1, &c2};
    float const after[3] = {0.93f, 0.96f, 0.99f};
    for (int i = 0; i < 3; ++i) {
        FilterFloat const& kernel = diffractionPsf.kernels[i];
        if (channels[i]->empty())
            continue;
        // The channel is the output of the convolution, so its pixels are first copied to serve as
        // the input.
        ImageFloat copy;
        if (!convolvedCopy(copy, *channels[i], nullptr)) {
            warnNoMemory("diffraction");
            return;
        }
        if (!Convolution::ComputeWithPadding(*channels[i], kernel.spectrum, copy, halfOf(diffractionPsf.kernelSizes[i]),
                                             threads))
            warnNoMemory("diffraction");
        report(solver, after[i], step, steps);
    }
    logInfo("  %s", start.elapsedToString().buf());
}

bool QsiCamera::initDiffraction(SolverOld* solver, unsigned int threads, unsigned int step, unsigned int steps)
{
    if (diffractionPrepared)
        return diffractionReady;
    // Set before any work, so each way out below, failures included, counts as prepared. After the
    // curved-blade exit diffractionReady is still false, and later calls return that without
    // logging again.
    diffractionPrepared = true;
    if (apertureShape() == CurvedBlades) {
        logWarning("Curved-blade aperture does not currently support diffraction.");
        return false;
    }
    sys::Time const start;
    logInfo("Initialize diffraction data...");
    // Has to run before the aperture map is made, because that map multiplies the grating in. The
    // result can be ignored: on failure the grating map keeps what it had.
    loadGratingFilter();
    diffractionReady = computeApertureDiffraction(solver, threads, step, steps);
    logInfo("  %s", start.elapsedToString().buf());
    return diffractionReady;
}

bool QsiCamera::computeApertureDiffraction(SolverOld* solver, unsigned int threads, unsigned int step,
                                           unsigned int steps)
{
    if (util::devMode())
        gratingMap.savePNG(String("dif.png"), 255.0f, true);
    report(solver, 0.0f, step, steps);
    float const f = focalLen();
    float const n = fStopFinal();
    // Radius of the opening in millimetres: a 0.05 m lens at f/8 gives 0.05 · 500 / 8 = 3.125.
    float const d = f * kRadiusPerFocal / n;
    float2 const sensorSide = sensorSize();
    float const s = kMillimetresPerMetre * std::max(sensorSide.x, sensorSide.y);
    uint2 const res = resolution();
    // Twice the longer image side, up to the limit: 1920 × 1080 gives 3840, while 3840 × 2160
    // would give 7680 and is held at 4096.
    unsigned const r = std::min(std::max(2 * res.x, 2 * res.y), kMaxKernelSide);

    // The focal length cancels out, since d is proportional to it: q is about 2.97 · N / s. With s
    // = 36, f/16 gives 1.32 and keeps the 4096 map. At f/8 it is 0.66, too little to cover the
    // opening, so the 8192 map is taken and q doubles to 1.32.
    float q = f * kCoverage4096 / (s * d);
    unsigned m = kMap4096;
    if (q < kLeastCoverage) {
        q = f * kCoverage8192 / (s * d);
        m = kMap8192;
    }
    // Wide apertures fall short even at 8192: f/2.8 on a 36 mm side gives 0.46. The floor of 1.01
    // keeps the square slightly larger than the opening, so its rim is not cut off.
    q = std::max(q, kLeastCoverage);
    float const e = 2.0f * q * d;
    // q and e have already been divided by s, but they are not used until this test has ruled out
    // a zero or non-finite side. A bad d or e is refused by computeApertureMap.
    if (!(std::isfinite(s) && s > 0.0f) || r == 0)
        return false;
    ImageFloat map;
    if (!computeApertureMap(map, gratingMap, 1.0f, d, e, m, threads))
        return false;
    // An opening that lets practically no light through, for instance under a black grating, ends
    // the preparation as failed.
    if (map.maximumValue() < kNoTransmission)
        return false;
    if (util::devMode())
        map.savePNG(String("apMap.png"), 255.0f, true);
    report(solver, 0.15f, step, steps);
    report(solver, 0.2f, step, steps);
    return diffractionPsf.createDiffraction(map, r, m, kSpectralSamples, kReferenceWavelength, s, threads);
}

void QsiCamera::computeBloom(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* solver,
                             Tonemapping const& tonemapping, unsigned int threads, unsigned int step,
                             unsigned int steps)
{
    report(solver, 0.0f, step, steps);
    if (!initBloom(c0.size(), threads))
        return;
    report(solver, 0.25f, step, steps);
    sys::Time const start;
    logInfo("Compute bloom...");

    // The loop below reads all three channels by one index, and one mask serves them all, so their
    // sizes must agree.
    if (c0.empty() || !sameSize(c0, c1) || !sameSize(c0, c2))
        return;
    ImageFloat mask;
    if (!mask.create(c0.size())) {
        warnNoMemory("bloom");
        return;
    }
    // The mask is finished before any channel is changed. Bloom is added in place, so a mask
    // computed inside the channel loop would see light that has already been spread.
    std::uint64_t const count = c0.pixelCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        float3 const mapped = tonemapping.onCompute(float3{c0.image.data[i], c1.image.data[i], c2.image.data[i]});
        mask.image.data[i] = SaturationMask(mapped.y);
    }
    report(solver, 0.4f, step, steps);
    report(solver, 0.5f, step, steps);

    // One kernel, the middle one, spreads all three channels, whereas diffraction has a kernel for
    // each.
    FilterFloat const& kernel = bloomPsf.kernels[1];
    uint2 const offset = halfOf(bloomPsf.kernelSizes[1]);
    ImageFloat* channels[3] = {&c0, &c1, &c2};
    float const after[2][2] = {{0.6f, 0.7f}, {0.8f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        ImageFloat& channel = *channels[i];
        ImageFloat copy, spread;
        if (!convolvedCopy(copy, channel, &mask) || !spread.create(channel.size())) {
            warnNoMemory("bloom");
            return;
        }
        // The spread light is added on top of the channel instead of replacing it. If the
        // convolution fails, the channel stays as it was.
        if (Convolution::ComputeWithPadding(spread, kernel.spectrum, copy, offset, threads))
            channel.add(spread);
        else
            warnNoMemory("bloom");
        if (i < 2) {
            report(solver, after[i][0], step, steps);
            report(solver, after[i][1], step, steps);
        }
    }
    logInfo("  %s", start.elapsedToString().buf());
    report(solver, 1.0f, step, steps);
}

float QsiCamera::SaturationMask(float y)
{
    // Equals 1 / (1 + exp(10 · (1.3 - y))): y = 1.0 gives about 0.05 and y = 1.6 about 0.95. Above
    // y = 81.3 the exponential is taken as 0 and the mask is exactly 1; a NaN fails the comparison
    // and also gives 1.
    double const x = kSaturationLevel - double(y);
    double const e = x >= kExpFloor ? std::exp(x) : 0.0;
    return float(1.0 / (std::pow(e, kSaturationSteepness) + 1.0));
}

bool QsiCamera::initBloom(uint2 size, unsigned int threads)
{
    if (bloomPrepared)
        return bloomReady;
    bloomPrepared = true;
    sys::Time const start;
    logInfo("Initialize bloom data...");
    // Sized from the image of the first call; later calls return above without looking at their
    // size.
    unsigned const n = std::min(std::max(2 * size.x, 2 * size.y), kMaxKernelSide);
    bloomReady = bloomPsf.createBloom(n, bloomDiffusion(), verticalSmear(), threads);
    logInfo("  %s", start.elapsedToString().buf());
    return bloomReady;
}

void QsiCamera::computeSensorDirt(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2)
{
    if (sensorDirtMap.empty())
        return;
    // The list holds pointers so that the multiplication reaches the caller's images; a channel
    // whose size differs from the map's is left alone.
    for (ImageFloat* channel : {&c0, &c1, &c2})
        if (sameSize(*channel, sensorDirtMap))
            channel->multiply(sensorDirtMap);
}

} // namespace tq::quelt
