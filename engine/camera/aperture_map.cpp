// The picture of the lens opening that diffraction transforms: each pixel
// the fraction of its area through which light passes, sampled with a fixed
// radical-inverse pattern so the map depends only on the settings, with the
// lens's grating filter multiplied in.

#include "engine/camera/qsi_camera.h"

#include "engine/base/evaluate_context.h"
#include "engine/images/thread_slots.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

// Builds a square map of how much light each pixel of the lens opening lets through.
// loadGratingFilter turns the connected grating buffer into a grey map and stores its rotation in
// the camera. computeApertureMap then finds the pixels the opening can reach, prepares a rotated
// and resized copy of the grating it is given, and shares the region among slots by columns. Each
// slot runs ComputeApertureMapSubRegion on its band, and the smoothing must wait until all bands
// are written.
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// One 765th: the mean of three 8-bit channels as a fraction.
constexpr float kByteTriple = 0.0013071897f;
constexpr std::uint64_t kGratingElementSize = 3;
// Samples per pixel side, and the smallest transmission counted.
constexpr unsigned kSamplesPerAxis = 5;
constexpr float kSmallestTransmission = 0.0001f;
// The map is smoothed with a 5 × 5 Gaussian of deviation 1/√2.
constexpr uint2 kSmoothSize{5, 5};
constexpr float kSmoothSigma = 0.70710677f;
constexpr float kMillimetre = 0.001f;

// The radical inverse of k in base b, each digit weighted by
// ⌊(2^32 - 1) / b^(j+1)⌋ / 2^32.
double radicalInverse(unsigned k, unsigned b)
{
    double sum = 0.0;
    double power = b;
    while (k > 0) {
        // For k = 6 in base 2 the digits 0, 1, 1 give 1/4 + 1/8 = 0.375, less a tiny amount from
        // the rounding down, which also keeps the result below 1.
        sum += double(k % b) * std::floor(4294967295.0 / power);
        k /= b;
        power *= b;
    }
    return sum * 0x1p-32;
}

// Tests p against each edge, so the polygon must be convex; its winding does not matter. Points on
// an edge count as inside, and an empty polygon blocks nothing.
bool insidePolygon(float2 p, Vector<float2, true> const& polygon)
{
    std::uint64_t const m = polygon.size;
    if (m == 0)
        return true;
    float2 c{0.0f, 0.0f};
    for (float2 const& v : polygon) {
        c.x += v.x;
        c.y += v.y;
    }
    c.x /= float(m);
    c.y /= float(m);
    for (std::uint64_t i = 0; i < m; ++i) {
        float2 const a = polygon[i];
        float2 const b = polygon[(i + 1) % m];
        float2 n{-(b.y - a.y), b.x - a.x};
        // Turns the normal away from the centroid. For a square with corners at ±1, the right edge
        // from (1, −1) to (1, 1) first gives (−2, 0), which is flipped to (2, 0); the point (2, 0)
        // then yields 2 and lies outside.
        if (n.x * (a.x - c.x) + n.y * (a.y - c.y) < 0.0f)
            n = float2{-n.x, -n.y};
        if ((p.x - a.x) * n.x + (p.y - a.y) * n.y > 0.0f)
            return false;
    }
    return true;
}

} // namespace

bool QsiCamera::loadGratingFilter()
{
    quelt_sdk::Node const grating = gratingFilter();
    // Having no grating is a valid setup and counts as success; false is kept for a grating whose
    // buffer cannot be used.
    if (grating.isNull() || !grating.isTypeOf(String("gratingFilter"))) {
        gratingRotation = 0.0f;
        return true;
    }
    gratingRotation = float(grating.findInput(String("rotation")).asReal(true) * kDegreesToRadians);
    quelt_sdk::Output const out = grating.output(String("outBuffer"));
    EvaluateContext ctx = EvaluateContext::make(out);
    BufRef const buffer = out.asBuffer(&ctx);
    std::uint64_t const elementSize = buffer.stride != 0 ? buffer.stride : buffer.typeSize();
    if (buffer.ptr == nullptr || buffer.count == 0 || elementSize != kGratingElementSize)
        return false;
    // The buffer is read as a square with tightly packed rows, and elements beyond the largest
    // whole square are ignored: 1000 elements give a side of 31 and use 961.
    auto const s = std::uint32_t(std::sqrt(double(buffer.count)));
    ImageFloat map;
    if (s == 0 || !map.create(uint2{s, s}))
        return false;
    auto const* bytes = static_cast<std::uint8_t const*>(buffer.ptr) + buffer.offset;
    for (std::uint32_t y = 0; y < s; ++y) {
        for (std::uint32_t x = 0; x < s; ++x) {
            std::uint8_t const* rgb = bytes + (std::uint64_t(y) * s + x) * kGratingElementSize;
            map.at(x, y) = float(unsigned(rgb[0]) + rgb[1] + rgb[2]) * kByteTriple;
        }
    }
    // The map is built locally and moved in last, so a failed load leaves gratingMap as it was.
    gratingMap = std::move(map);
    return true;
}

// Fills the pixels from first to last, both inclusive. lower and upper bound the whole opening
// rather than this band, so that all bands read the grating in one common coordinate system.
void QsiCamera::ComputeApertureMapSubRegion(ImageFloat& out, ImageFloat const& grating, float open, float radius,
                                            float side, unsigned int n, uint2 first, uint2 last, uint2 lower,
                                            uint2 upper, unsigned int m, Vector<float2, true> const& polygon,
                                            ApertureShape const& shape)
{
    float const pixel = side / float(m);
    float const halfSide = side / 2.0f;
    // radius and side come in millimetres, while sample points, and so the polygon's corners, are
    // in metres.
    float const radiusMetres = radius * kMillimetre;
    float const spanX = float(upper.x) - float(lower.x);
    float const spanY = float(upper.y) - float(lower.y);
    bool const withGrating = !grating.empty();
    float const perPixel = 1.0f / float(n * n);
    for (std::uint32_t y = first.y; y <= last.y; ++y) {
        for (std::uint32_t x = first.x; x <= last.x; ++x) {
            float sum = 0.0f;
            for (unsigned k = 0; k < n * n; ++k) {
                // Bases 2 and 3 spread the samples over the pixel in both axes. With a side of 10
                // mm and 100 pixels, sx = 50.5 lies 0.05 mm right of the centre.
                float const sx = float(double(x) + radicalInverse(k, 2));
                float const sy = float(double(y) + radicalInverse(k, 3));
                float2 const p{(sx * pixel - halfSide) * kMillimetre, (sy * pixel - halfSide) * kMillimetre};
                float v = 0.0f;
                // A shape other than these two leaves v at 0, so nothing passes.
                if (shape == StraightBlades)
                    v = insidePolygon(p, polygon) ? open : 0.0f;
                else if (shape == CircularAperture)
                    v = p.x * p.x + p.y * p.y < radiusMetres * radiusMetres ? open : 0.0f;
                // The spans cannot be zero here, because computeApertureMap prepares a grating
                // only when last exceeds first.
                if (withGrating && v != 0.0f)
                    v *= grating.atBilinear((sx - float(lower.x)) / spanX, (sy - float(lower.y)) / spanY);
                if (v > kSmallestTransmission)
                    sum += v;
            }
            // Divides by all samples, including blocked ones: 10 of 25 passing at full
            // transmission give 0.4.
            out.at(x, y) = sum * perPixel;
        }
    }
}

bool QsiCamera::computeApertureMap(ImageFloat& out, ImageFloat const& grating, float open, float radius, float side,
                                   unsigned int m, unsigned int threads) const
{
    // A zero or unbounded aperture or covered side (a shutter of 0 gives an
    // infinite f-stop) has no map: the bounds below would be undefined.
    if (!(std::isfinite(radius) && radius > 0.0f && std::isfinite(side) && side > 0.0f) || m == 0)
        return false;
    ImageFloat map;
    if (!map.create(uint2{m, m}))
        return false;
    // Pixels outside the sampled region are never written again before the smoothing, so they need
    // this zero.
    map.set(0.0f);

    float const toPixels = float(m) * (1.0f / side);
    float const lo = std::trunc((0.5f * side - radius) * toPixels);
    float const hi = std::trunc((0.5f * side + radius) * toPixels);
    std::uint32_t const top = m - 1;
    // Leaves a margin of one pixel around the opening: 100 pixels over 10 mm with a radius of 2 mm
    // give 30 and 70, hence 29 to 71. A positive lo is at least 1 after truncation, so the
    // subtraction cannot wrap, and limiting to m first keeps the conversion to integer in range.
    std::uint32_t const first = lo <= 0.0f ? 0u : std::min(std::uint32_t(std::min(lo, float(m))) - 1, top);
    std::uint32_t const last = hi < 0.0f ? 0u : std::min(std::uint32_t(std::min(hi, float(m))) + 1, top);

    ImageFloat prepared;
    // Works on a copy because the caller's grating is const. If the copy stays empty, the sampling
    // skips the grating.
    if (!grating.empty() && last > first) {
        prepared.create(grating);
        prepared.rotate(gratingRotation);
        prepared.scale(last - first);
    }

    if (threads > 0 && last >= first) {
        ApertureShape const shape = apertureShape();
        unsigned const columns = last - first;
        impl::runSlots(threads, [&](unsigned i) {
            // Only the columns are divided; each band spans every row of the region. A slot whose
            // band is empty returns at once.
            impl::Band const band = impl::bandOf(i, threads, columns);
            if (band.last < band.first)
                return;
            ComputeApertureMapSubRegion(map, prepared, open, radius, side, kSamplesPerAxis,
                                        uint2{first + band.first, first}, uint2{first + band.last, last},
                                        uint2{first, first}, uint2{last, last}, m, aperturePolygon, shape);
        });
    }
    // The filter mixes neighbouring pixels across band borders, so it runs once on the complete
    // map. Only then is out replaced, and a failed call leaves it untouched.
    map.gaussianFiltering(kSmoothSize, kSmoothSigma);
    out = std::move(map);
    return true;
}

} // namespace tq::quelt
