// Film grain. Each pixel seeds its own generator from its band seed and its
// index, so bands share no random state; the grid of generic grain is shared
// by the bands of a tile, and a grain near a band border sets bytes in the
// neighbouring band's rows, so those stores are atomic (every store writes 1,
// the order never matters).

#include "engine/film/grain_filter.h"

#include "core/system/tq_logging.h"
#include "engine/colour/colour_conversion.h"
#include "engine/images/bivariate_normal.h"
#include "engine/images/image_float.h"
#include "engine/images/rng.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tq::quelt {

namespace {

// Magnitudes below the smallest normal float count as 0, so a tiny negative rounding error does
// not become a NaN.
float safeSqrt(float v)
{
    return std::fabs(v) < FLT_MIN ? 0.0f : std::sqrt(v);
}

// Poisson count by the multiplication method.
std::uint32_t poissonCount(Rng& g, float lambda)
{
    // Uniform draws are multiplied until the product is no longer above exp(-lambda). For lambda =
    // 1 the limit is 0.368: draws of 0.8, 0.6 and 0.5 give 0.8, 0.48 and 0.24, so the count is 2.
    // A lambda of 0 or less puts the limit at 1 or more and gives 0.
    double const limit = std::exp(-double(lambda));
    double p = 1.0;
    std::uint32_t k = 0;
    for (;;) {
        p *= double(float(g.next()) * 2.3283063e-10f);
        if (!(p > limit))
            return k;
        ++k;
    }
}

// The normal approximation for large means, with mean lambda and variance lambda. Its cost does
// not grow with lambda, while poissonCount needs about lambda + 1 draws.
std::uint32_t normalCount(Rng& g, float lambda)
{
    float const v = BivariateNormal::SampleGaussian(g, lambda, safeSqrt(lambda));
    // Negative samples become 0; converting them to an unsigned integer would be undefined.
    return v > 0.0f ? std::uint32_t(v) : 0u;
}

int clampCell(float v, int hi)
{
    return std::clamp(int(std::floor(v)), 0, hi);
}

} // namespace

// Warns once per compute() call, which resets the flag, even if many tiles of all three channels
// fail. It is called outside the band threads, so a plain bool is enough.
void GrainFilter::warnMemory()
{
    if (!m_memoryWarned)
        logWarning("Film grain skipped: not enough memory.");
    m_memoryWarned = true;
}

GrainFilter::~GrainFilter()
{
    free();
    areas.free();
}

// Draws the number of grains for one pixel and leaves `g` just behind the draws used for it.
// grainSplatRowRegion goes on with the same generator for positions and radii, so extra draws here
// would change the image.
std::uint32_t GrainFilter::grainCount(Rng& g, ImageFloat const& in, unsigned int x, unsigned int y,
                                      unsigned int bandSeed) const
{
    std::uint32_t const w = in.width();
    // Kept below 1 because the logarithm of 1 - u would be infinite at full brightness.
    float const u = std::min(in.image.data[std::size_t(y) * w + x], 0.9999f);
    // Random discs with a mean area of pi * (mu^2 + sigma^2) cover 1 - exp(-lambda * area) of a
    // surface; this solves for the lambda that covers the fraction u. With u = 0.5, a mean radius
    // of 0.1 and no deviation it gives 0.693 * 0.318 / 0.01, about 22 grains.
    float const lambda = std::log(1.0f - u) * -0.31830987f /
                         (averageRadius * averageRadius + radiusDeviation * radiusDeviation);
    // The index runs over the whole image, not the tile, so the pixels of a band get different
    // seeds.
    g.seed(0, (std::uint64_t(bandSeed) << 26) + std::uint32_t(y * w + x));
    return lambda < 60.0f ? poissonCount(g, lambda) : normalCount(g, lambda);
}

// Splits the inclusive rows from.y to to.y into one band per thread and returns when all are done.
// The last band takes the remainder: 10 rows on 4 threads give 2, 2, 2 and 4. Seeds belong to
// bands, so another thread count moves the borders and changes the grain pattern.
template <class Job>
void GrainFilter::runBands(uint2 from, uint2 to, unsigned int seed, unsigned int threads, Job const& job)
{
    threads = std::max(threads, 1u);
    unsigned int const h = to.y - from.y + 1;
    unsigned int const q = h / threads;
    Rng seeds(1, seed);
    std::vector<std::thread> started;
    // With the room reserved, emplace_back does not reallocate while threads are running.
    started.reserve(threads);
    for (unsigned int i = 0; i < threads; ++i) {
        // Drawn before the skip below, so a band's seed depends only on `seed` and its position.
        unsigned int const bandSeed = seeds.next();
        unsigned int const first = from.y + i * q;
        unsigned int const last = i + 1 == threads ? to.y : from.y + (i + 1) * q - 1;
        // With fewer rows than threads q is 0; the last band then starts at from.y and does all
        // the rows alone.
        if (i + 1 < threads && q == 0)
            continue;
        try {
            started.emplace_back([&job, first, last, bandSeed] { job(first, last, bandSeed); });
        } catch (std::system_error const&) {
            // Same band, same seed: the image does not change, only the time.
            job(first, last, bandSeed);
        }
    }
    // The jobs refer to locals of the callers, so no thread may outlive this call. The join also
    // lets a following pass read what this one wrote.
    for (std::thread& t : started)
        t.join();
}

// Grains each colour channel on its own, tile by tile, then mixes in the share of colourless grain
// and restores the mean luminance. `out` needs room for as many pixels as `in` and must be a
// different array, because `in` is read again after `out` has been filled.
void GrainFilter::compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                          unsigned int threads, GuiParameters const& parameters)
{
    averageRadius = parameters.averageRadius;
    // The deviation parameter is relative to the radius: 0.1 with a deviation of 0.25 gives 0.025.
    radiusDeviation = parameters.averageRadius * parameters.deviation;
    chromaticity = parameters.chromaticity;
    m_memoryWarned = false;
    std::uint32_t const width = in.width;
    std::uint32_t const height = in.height;
    std::size_t const pixels = std::size_t(width) * height;
    // Grain counts grow with 1 / radius^2: at 0.005 the brightest pixel would already need about
    // 117000 grains. Smaller radii pass the image through.
    if (averageRadius < 0.005f) {
        std::memcpy(static_cast<void*>(out.data), in.data, pixels * sizeof(float3));
        return;
    }
    std::fill(out.data, out.data + pixels, float3{0.0f, 0.0f, 0.0f});

    Rng a(1, seed);
    // Used only for the trial radii below, so those draws do not shift the tile seeds that come
    // from `a`.
    Rng b(1, std::uint64_t(19) * seed + 3);

    float const mu = averageRadius;
    float const sigma = radiusDeviation;
    float const ratio = sigma / mu;
    // Converts mean and deviation of the radius into those of its logarithm, for a log-normal
    // distribution. A radius of 0.1 with sigma 0.025 gives a logDeviation of 0.246 and a logMean
    // of -2.333.
    logDeviation = safeSqrt(std::log(1.0f + ratio * ratio));
    logMean = std::log(mu * mu / safeSqrt(mu * mu + sigma * sigma));
    // Cuts off the long upper tail of the distribution; in the same example the limit is about
    // 0.208.
    maxRadius = std::exp(logMean + 3.090232f * logDeviation);

    float largest = std::clamp(std::exp(BivariateNormal::SampleGaussian(b, 0.0f, 1.0f) * logDeviation + logMean),
                               0.0f, maxRadius);
    for (int i = 1; i < 5000; ++i) {
        float const r =
            std::min(std::exp(BivariateNormal::SampleGaussian(b, 0.0f, 1.0f) * logDeviation + logMean), maxRadius);
        largest = std::max(largest, r);
    }

    // The grid pass raises every radius to at least minRadius, which would make grains this small
    // too large. If even the largest of 5000 trial radii is below it, the tabulated areas are used
    // instead.
    fineGrain = largest < minRadius;
    if (fineGrain) {
        // A copy, so the trial draws leave `a` where it was for the tile seeds.
        Rng c = a;
        // The mean that grainCount reaches at its brightness limit of 0.9999, with the deviation
        // of the radius left out.
        float const lambdaMax = 2.9316895f / (mu * mu);
        std::uint32_t most = 0;
        for (int i = 0; i < 5000; ++i)
            most = std::max(most, lambdaMax >= 60.0f ? normalCount(c, lambdaMax) : poissonCount(c, lambdaMax));
        // The largest of 5000 trials and not a strict bound, so fineGrainRegion still has to limit
        // its index.
        maxGrains = most;
        // At least one entry: an all-black image still reads entry 0.
        if (!areas.create(std::max(maxGrains, 1u))) {
            warnMemory();
            std::memcpy(static_cast<void*>(out.data), in.data, pixels * sizeof(float3));
            return;
        }
        precomputeAreas(c, mu);
    }

    std::uint32_t const cells = cellsPerPixel * cellsPerPixel;
    // The side of a square tile whose grid, at one byte per cell, takes the budget. If the budget
    // were 64 MiB and a pixel had 16 x 16 cells, this would be the root of 262144, or 512.
    auto const side = std::uint32_t(std::sqrt(double((gridBudgetMiB * (1u << 20)) / cells)));
    // The tile count is rounded down, but is at least 1: a width of 1301 with a side of 512 gives
    // 2 tiles and a step of 650.
    std::uint32_t const nx = width < side ? 1 : width / side;
    std::uint32_t const ny = height < side ? 1 : height / side;
    float const stepX = float(width / nx);
    float const stepY = float(height / ny);

    ImageFloat channelIn;
    ImageFloat channelOut;
    if (!channelIn.create(uint2{width, height}) || !channelOut.create(uint2{width, height})) {
        warnMemory();
        std::memcpy(static_cast<void*>(out.data), in.data, pixels * sizeof(float3));
        return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        auto component = [ch](float3& v) -> float& { return ch == 0 ? v.x : (ch == 1 ? v.y : v.z); };
        for (std::size_t i = 0; i < pixels; ++i) {
            float3 v = in.data[i];
            channelIn.image.data[i] = component(v);
        }
        // A tile whose grid cannot be had keeps its input values.
        std::memcpy(channelOut.image.data, channelIn.image.data, pixels * sizeof(float));
        for (std::uint32_t ty = 0; ty < ny; ++ty)
            for (std::uint32_t tx = 0; tx < nx; ++tx) {
                uint2 const from{std::uint32_t(float(tx) * stepX), std::uint32_t(float(ty) * stepY)};
                // `to` is inclusive, and the last tile runs to the image border to take the
                // remainder: in the example above the tiles are 0 to 649 and 650 to 1300.
                uint2 const to{tx + 1 == nx ? width - 1 : std::uint32_t(float(tx + 1) * stepX) - 1,
                               ty + 1 == ny ? height - 1 : std::uint32_t(float(ty + 1) * stepY) - 1};
                // One draw per tile, continuing across the channels, so red, green and blue get
                // independent grain.
                unsigned int const tileSeed = a.next();
                if (fineGrain)
                    computeTileFineGrain(channelOut, channelIn, from, to, tileSeed, threads);
                else
                    computeTileGenericGrain(channelOut, channelIn, from, to, tileSeed, threads);
            }
        for (std::size_t i = 0; i < pixels; ++i)
            component(out.data[i]) = channelOut.image.data[i];
    }

    float const chroma = chromaticity;
    for (std::size_t i = 0; i < pixels; ++i) {
        float3 const p = in.data[i];
        float3 const o = out.data[i];
        // The luminance change that the coloured grain caused. Adding it equally to all three
        // input channels gives `m`, grain without a colour shift; a chromaticity of 1 keeps the
        // coloured grain and 0 takes `m` alone.
        float const l = 0.2126f * (o.x - p.x) + 0.7152f * (o.y - p.y) + 0.0722f * (o.z - p.z);
        float3 const m{std::clamp(p.x + l, 0.0f, 1.0f), std::clamp(p.y + l, 0.0f, 1.0f),
                       std::clamp(p.z + l, 0.0f, 1.0f)};
        out.data[i] = float3{chroma * o.x + (1.0f - chroma) * m.x, chroma * o.y + (1.0f - chroma) * m.y,
                             chroma * o.z + (1.0f - chroma) * m.z};
    }
    // Comes last, because limiting `m` to [0, 1] can move the mean as well.
    adjustLuminance(out, in);
}

// Drops areas.size discs of one radius into a single pixel of 256 x 256 cells and notes the
// covered share after each one. The entries never decrease, because a cell is counted only when
// first covered.
void GrainFilter::precomputeAreas(Rng& rng, float radius)
{
    constexpr int kSide = 256;
    std::vector<unsigned char> grid(std::size_t(kSide) * kSide, 0);
    float const r = float(kSide) * radius;
    std::uint64_t set = 0;
    for (std::uint64_t i = 0; i < areas.size; ++i) {
        float const cx = float(kSide) * (float(rng.next()) * 2.3283063e-10f);
        float const cy = float(kSide) * (float(rng.next()) * 2.3283063e-10f);
        // Only cells inside the disc's bounding box are tested; the part of a disc beyond the
        // pixel is cut off.
        int const y0 = clampCell(cy - r, kSide - 1), y1 = clampCell(cy + r, kSide - 1);
        int const x0 = clampCell(cx - r, kSide - 1), x1 = clampCell(cx + r, kSide - 1);
        for (int gy = y0; gy <= y1; ++gy)
            for (int gx = x0; gx <= x1; ++gx) {
                float const dx = float(gx) + 0.5f - cx;
                float const dy = float(gy) + 0.5f - cy;
                unsigned char& cell = grid[std::size_t(gy) * kSide + std::size_t(gx)];
                if (dx * dx + dy * dy < r * r && cell == 0) {
                    cell = 1;
                    ++set;
                }
            }
        areas.data[i] = float(set) / float((kSide + 1) * (kSide + 1));
    }
}

// Scales the luminance of each output pixel by mean input over mean output and leaves its
// chromaticity alone. Means of 0.4 in and 0.5 out give a factor of 0.8.
void GrainFilter::adjustLuminance(Vector2d<float3, true>& out, Vector2d<float3, true> const& in)
{
    auto luminance = [](float3 v) {
        XyY xyY;
        ColorConversion::XyzToXyY(xyY, ColorConversion::RgbToXyz(Rgb{v.x, v.y, v.z}));
        return xyY.Y;
    };
    std::size_t const inCount = std::size_t(in.width) * in.height;
    std::size_t const outCount = std::size_t(out.width) * out.height;
    double sumIn = 0.0;
    for (std::size_t i = 0; i < inCount; ++i)
        sumIn += double(luminance(in.data[i]));
    double sumOut = 0.0;
    for (std::size_t i = 0; i < outCount; ++i)
        sumOut += double(luminance(out.data[i]));
    if (outCount == 0)
        return;
    double const meanOut = sumOut / double(outCount);
    // An all-black output has nothing to scale and would lead to a division by zero; written this
    // way the test also stops on a NaN.
    if (!(meanOut > 0.0))
        return;
    auto const f = float(sumIn * (1.0 / (meanOut * double(inCount))));
    for (std::size_t i = 0; i < outCount; ++i) {
        float3 const v = out.data[i];
        XyY xyY;
        ColorConversion::XyzToXyY(xyY, ColorConversion::RgbToXyz(Rgb{v.x, v.y, v.z}));
        xyY.Y *= f;
        Xyz xyz;
        ColorConversion::XyYToXyz(xyz, xyY);
        Rgb const c = ColorConversion::XyzToRgb(xyz);
        out.data[i] = float3{c.r, c.g, c.b};
    }
}

void GrainFilter::computeTileFineGrain(ImageFloat& out, ImageFloat const& in, uint2 from, uint2 to,
                                       unsigned int seed, unsigned int threads)
{
    unsigned int const w = to.x - from.x + 1;
    runBands(from, to, seed, threads, [&](unsigned int first, unsigned int last, unsigned int bandSeed) {
        // Each band writes only its own rows and needs nothing from the others, so one pass is
        // enough.
        fineGrainRegion(out, in, from, w, first, last, bandSeed);
    });
}

void GrainFilter::computeTileGenericGrain(ImageFloat& out, ImageFloat const& in, uint2 from, uint2 to,
                                          unsigned int seed, unsigned int threads)
{
    unsigned int const w = to.x - from.x + 1;
    unsigned int const h = to.y - from.y + 1;
    Grid grid;
    std::uint64_t const gw = std::uint64_t(w) * cellsPerPixel;
    std::uint64_t const gh = std::uint64_t(h) * cellsPerPixel;
    // The sizes are computed in 64 bits and checked, since the grid takes 32-bit dimensions.
    if (gw > 0xFFFFFFFFu || gh > 0xFFFFFFFFu || !grid.create(uint2{std::uint32_t(gw), std::uint32_t(gh)})) {
        // Without a grid the tile is not grained: it keeps its input values.
        warnMemory();
        return;
    }
    // finalPassRowRegion adds up the bytes, so each must start at 0 and end as 0 or 1.
    std::memset(grid.data, 0, std::size_t(grid.count));
    runBands(from, to, seed, threads, [&](unsigned int first, unsigned int last, unsigned int bandSeed) {
        grainSplatRowRegion(grid, in, from, w, first, last, bandSeed);
    });
    // A separate pass, started only after every splat is done: a grain from one band may cover
    // cells that another band counts. It draws no random numbers and ignores the band seed.
    runBands(from, to, seed, threads, [&](unsigned int first, unsigned int last, unsigned int) {
        finalPassRowRegion(grid, out, from, w, first, last);
    });
}

void GrainFilter::fineGrainRegion(ImageFloat& out, ImageFloat const& in, uint2 from, unsigned int width,
                                  unsigned int firstRow, unsigned int lastRow, unsigned int seed)
{
    std::uint32_t const outWidth = out.width();
    auto const size = std::uint32_t(areas.size);
    for (unsigned int y = firstRow; y <= lastRow; ++y)
        for (unsigned int x = from.x; x < from.x + width; ++x) {
            Rng g;
            std::uint32_t const k = grainCount(g, in, x, y, seed);
            auto const j = std::uint32_t(float(k) * float(size) / float(std::max(maxGrains, 1u)));
            // A count above the sampled maximum uses the last, most covered entry.
            out.image.data[std::size_t(y) * outWidth + x] = std::min(areas.data[std::min(size - 1, j)], 1.0f);
        }
}

// Marks the cells under each grain of the band's pixels. Coordinates are relative to the tile,
// whose grid has no cells beyond its border, so grains are cut off there.
void GrainFilter::grainSplatRowRegion(Grid& grid, ImageFloat const& in, uint2 from, unsigned int width,
                                      unsigned int firstRow, unsigned int lastRow, unsigned int seed)
{
    float const s = float(cellsPerPixel);
    int const maxX = int(grid.width) - 1;
    int const maxY = int(grid.height) - 1;
    for (unsigned int y = firstRow; y <= lastRow; ++y)
        for (unsigned int x = from.x; x < from.x + width; ++x) {
            Rng g;
            std::uint32_t const k = grainCount(g, in, x, y, seed);
            float const lx = float(x - from.x);
            float const ly = float(y - from.y);
            for (std::uint32_t n = 0; n < k; ++n) {
                // The order of the draws is part of the result: column, row, then radius, all from
                // the pixel's one generator.
                float const ux = float(g.next()) * 2.3283063e-10f;
                float const uy = float(g.next()) * 2.3283063e-10f;
                float const gauss = BivariateNormal::SampleGaussian(g, 0.0f, 1.0f);
                float const r =
                    std::max(std::min(std::exp(gauss * logDeviation + logMean), maxRadius), minRadius);
                // From pixels to cells. If s were 16, a grain at 0.25 in column 3 with radius 0.1
                // would have its centre at 52 and a radius of 1.6, so cells 50 to 53 would be
                // tested by their centres.
                float const rr = s * r;
                float const cx = (ux + lx) * s;
                float const cy = (uy + ly) * s;
                int const y0 = clampCell(cy - rr, maxY), y1 = clampCell(cy + rr, maxY);
                int const x0 = clampCell(cx - rr, maxX), x1 = clampCell(cx + rr, maxX);
                for (int gy = y0; gy <= y1; ++gy) {
                    unsigned char* row = grid.data + std::size_t(gy) * grid.width;
                    float const dy = float(gy) + 0.5f - cy;
                    for (int gx = x0; gx <= x1; ++gx) {
                        float const dx = float(gx) + 0.5f - cx;
                        // Relaxed order is enough because the join in runBands comes before the
                        // counting pass.
                        if (dx * dx + dy * dy < rr * rr)
                            std::atomic_ref<unsigned char>(row[gx]).store(1, std::memory_order_relaxed);
                    }
                }
            }
        }
}

// Each pixel becomes the sum of its own block of s x s cells over the divisor. Overlapping grains
// add nothing extra, since a cell holds 1 however often it was hit.
void GrainFilter::finalPassRowRegion(Grid& grid, ImageFloat& out, uint2 from, unsigned int width,
                                     unsigned int firstRow, unsigned int lastRow)
{
    std::uint32_t const s = cellsPerPixel;
    float const divisor = float((s + 1) * (s + 1));
    std::uint32_t const outWidth = out.width();
    for (unsigned int y = firstRow; y <= lastRow; ++y)
        for (unsigned int x = from.x; x < from.x + width; ++x) {
            std::uint32_t const lx = x - from.x;
            std::uint32_t const ly = y - from.y;
            std::uint32_t count = 0;
            for (std::uint32_t gy = s * ly; gy < s * (ly + 1); ++gy) {
                unsigned char const* row = grid.data + std::size_t(gy) * grid.width + std::size_t(s) * lx;
                for (std::uint32_t gx = 0; gx < s; ++gx)
                    count += row[gx];
            }
            out.image.data[std::size_t(y) * outWidth + x] = float(count) / divisor;
        }
}

} // namespace tq::quelt
