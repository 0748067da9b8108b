// The final production image of the film: exposure, tone mapping, optional
// denoising, the reduction of the sub-pixel image, then grain or noise.

#include "engine/film/qsi.h"

#include "core/system/tq_logging.h"
#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/film/aa_recovery.h"
#include "engine/film/denoiser.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"

#include <algorithm>
#include <cstring>

namespace tq::quelt::qsi {

namespace {

// Below this the accumulated luminance is no usable reference for the
// chromaticity.
constexpr float kMinY = 1e-24f;

// Written as v > 0 rather than as a clamp so that a NaN, which fails the comparison, comes out as
// 0. Thus 1.7 gives 1, -0.2 gives 0 and infinity gives 1.
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// Drops negatives and NaN to 0 like unit() but has no upper limit, so highlights above 1 survive.
float nonNegative(float v)
{
    return v > 0.0f ? v : 0.0f;
}

// Takes XYZ and returns RGB: the operator works on XYZ and the conversion follows it. The result
// is not limited here; callers apply unit() or nonNegative().
float3 toneMap(Tonemapping const& tonemapping, float3 xyz)
{
    float3 const t = tonemapping.onCompute(xyz);
    Rgb const rgb = ColorConversion::XyzToRgb(Xyz{t.x, t.y, t.z});
    return {rgb.r, rgb.g, rgb.b};
}

bool sameSize(uint2 a, uint2 b)
{
    return a.x == b.x && a.y == b.y;
}

// The same row positions and edge rules as the limiting preparation, with the
// values copied unchanged.
void prepareRowHDR(ReduceDataRgb& data, Vector2d<float3, true> const& source, unsigned int slot, uint2 base,
                   unsigned int sourceX, unsigned int sourceY, bool leftEdge, bool rightEdge)
{
    float3* row = data.rows[slot];
    float3 const* src = source.data + std::size_t(sourceY - base.y) * source.width + (sourceX - base.x);
    std::uint32_t const m = 2 * data.n;
    std::memcpy(static_cast<void*>(row + 1), static_cast<void const*>(src), sizeof(float3) * m);
    // The row buffer holds m + 2 entries, one border value on either side of the copied ones. With
    // n = 3 the copies fill row[1] to row[6], and the borders are row[0] and row[7]. At an outer
    // edge the nearest value is repeated; elsewhere the real neighbour is read, so a false edge
    // flag requires that neighbour to exist in the source.
    row[0] = leftEdge ? row[1] : src[-1];
    row[m + 1] = rightEdge ? row[m] : src[m];
}

} // namespace

// Does nothing without a program, while the CPU variant does nothing with one, so for a given film
// just one of the two produces the image. Each branch either prepares, denoises and finishes in
// three steps, or runs a single program when no albedo and normal images are available.
void Qsi::generateImageFromPRO_GPU(bool denoiseOnGpu, Tonemapping const& tonemapping, uint2 /*unusedA*/,
                                   uint2 /*unusedB*/, float exposure, EnumTonemappingMode /*mode*/, bool use1x1)
{
    if (program == nullptr)
        return;
    uint2 const film = program->resolution;
    if (use1x1) {
        if (onGenerateAlbedoAndNormalImages1x1_from2x2()) {
            float* const prepared = program->executeFinalImagePreDenoiserPRO_1x1(tonemapping, exposure, true);
            // The view borrows the program's memory instead of copying it, and stays empty if no
            // pointer came back or the film has no pixels.
            Vector2d<float3, true> view;
            if (prepared != nullptr && film.x != 0 && film.y != 0)
                view.borrow(reinterpret_cast<float3*>(prepared), film);
            // A denoiser failure is only logged. The finishing program still runs, so image1x1 is
            // requested in either case.
            if (!Denoiser::Compute1x1(denoiseOnGpu, view, albedo2x2, normal2x2, film, true))
                logError("Denoiser failed.");
            program->executeFinalImagePostDenoiserPRO_1x1(image1x1, filterReducing.weights, true);
        } else {
            program->executeFinalImageGenPRO_1x1(image1x1, tonemapping, exposure, true);
        }
        return;
    }
    if (onGenerateAlbedoAndNormalImages2x2()) {
        // The prepared image lands in the memory image2x2 views.
        float* const prepared = program->executeFinalImagePreDenoiserPRO(tonemapping, exposure, true);
        Vector2d<float3, true> view;
        if (prepared != nullptr && film.x != 0 && film.y != 0)
            view.borrow(reinterpret_cast<float3*>(prepared), program->resolution2x2);
        if (!Denoiser::Compute2x2(denoiseOnGpu, view, albedo2x2, normal2x2, program->resolution2x2, true))
            logError("Denoiser failed.");
        program->executeFinalImagePostDenoiserPRO(image1x1, filterReducing.weights, true);
    } else {
        program->executeFinalImageGenPRO(image1x1, filterReducing.weights, tonemapping, exposure, true);
    }
}

// Checks the region and image sizes first, then takes one of two routes. With use1x1 it exposes,
// denoises and tone maps at film resolution. Otherwise it tone maps four sub-pixels per pixel into
// image2x2, optionally recovers edges and denoises there, and reduces the result to image1x1.
void Qsi::generateImageFromPRO_CPU(bool denoiseOnGpu, Tonemapping const& tonemapping, ImageFloat3 const& xyz,
                                   ImageFloat const& luminance, uint2 origin, uint2 size, float exposure,
                                   EnumTonemappingMode mode, bool use1x1)
{
    if (program != nullptr)
        return;
    // Caller errors that would read or write out of bounds end here.
    uint2 const film{image1x1.width, image1x1.height};
    // Added in 64 bits because a 32-bit sum could wrap: an origin of 4294967295 plus a size of 2
    // would become 1 and pass the bounds test below.
    std::uint64_t const x1 = std::uint64_t(origin.x) + size.x;
    std::uint64_t const y1 = std::uint64_t(origin.y) + size.y;
    if (size.x == 0 || size.y == 0) {
        logError("Cannot generate the final image of an empty region.");
        return;
    }
    if (x1 > film.x || y1 > film.y || x1 > xyz.image.width || y1 > xyz.image.height) {
        logError("Cannot generate the final image: the region (%u, %u) + (%u x %u) is outside the film (%u x %u).",
                 origin.x, origin.y, size.x, size.y, film.x, film.y);
        return;
    }
    uint2 const lum = luminance.size();
    bool const lum1x1 = sameSize(lum, film);
    bool const lum2x2 = sameSize(lum, uint2{film.x * 2, film.y * 2});
    // The film-resolution route accepts luminance at either size, since it can average sub-pixels
    // itself. The sub-pixel route reads four values per pixel and therefore insists on the doubled
    // size.
    if (luminance.empty() || (!lum1x1 && !lum2x2) || (!use1x1 && !lum2x2)) {
        logError("Cannot generate the final image: the luminance image (%u x %u) fits neither the film (%u x %u) "
                 "nor its sub-pixels.",
                 lum.x, lum.y, film.x, film.y);
        return;
    }
    Vector2d<float3, true> const& sums = xyz.image;

    if (use1x1) {
        // Pixels stand alone here as below; spread over the pool, the two
        // passes no longer hold the path threads for a single-threaded
        // 7 ms per displayed iteration at 512².
        runRegionJob(origin, size, true, [&](ThreadRegion& band) {
            for (std::uint32_t y = origin.y + band.regionY0; y < origin.y + band.regionY1; ++y) {
                for (std::uint32_t x = origin.x; x < x1; ++x) {
                    float3 const s = sums(x, y);
                    float L;
                    float e;
                    if (lum1x1) {
                        L = luminance.at(x, y);
                        e = exposure;
                    } else {
                        // The four sub-pixels are summed, and the quarter goes into the exposure
                        // factor, so their mean is used. Luminances 1, 2, 3 and 6 with exposure 2
                        // give 12 * 0.5 = 6.
                        L = luminance.at(2 * x, 2 * y + 1) + luminance.at(2 * x + 1, 2 * y + 1) +
                            luminance.at(2 * x + 1, 2 * y) + luminance.at(2 * x, 2 * y);
                        e = exposure * 0.25f;
                    }
                    // Scales the colour sums so that their Y becomes the exposed luminance while
                    // the ratios between X, Y and Z stay the same.
                    float const k = s.y > kMinY ? L * e / s.y : 1.0f;
                    image1x1(x, y) = float3{k * s.x, k * s.y, k * s.z};
                }
            }
        });
        // The denoiser sits between the two passes because it is given exposed XYZ values that are
        // not yet tone mapped. It works on the whole film, not just the region.
        if (onGenerateAlbedoAndNormalImages1x1_from2x2() &&
            !Denoiser::Compute1x1(denoiseOnGpu, image1x1, albedo2x2, normal2x2, film, true))
            logError("Denoiser failed.");
        runRegionJob(origin, size, true, [&](ThreadRegion& band) {
            for (std::uint32_t y = origin.y + band.regionY0; y < origin.y + band.regionY1; ++y) {
                for (std::uint32_t x = origin.x; x < x1; ++x) {
                    // Replaces XYZ by RGB in place, so this pass must visit a pixel only once and
                    // after the denoiser is done.
                    float3 const c = toneMap(tonemapping, image1x1(x, y));
                    image1x1(x, y) = float3{unit(c.x), unit(c.y), unit(c.z)};
                }
            }
        });
        return;
    }

    // Its scratch went after the last image of a render (releaseScratch).
    if (image2x2.data == nullptr && !image2x2.create(uint2{film.x * 2, film.y * 2})) {
        logError("Cannot allocate the sub-pixel image to generate the final image.");
        return;
    }
    // Tone mapping per sub-pixel. Every sub-pixel stands alone, so the rows
    // are spread over the pool; the result does not depend on the split.
    runRegionJob(origin, size, true, [&](ThreadRegion& band) {
        for (std::uint32_t y = origin.y + band.regionY0; y < origin.y + band.regionY1; ++y) {
            for (std::uint32_t x = origin.x; x < x1; ++x) {
                // One set of sums serves all four sub-pixels: they share the pixel's chromaticity
                // and differ only in luminance.
                float3 const s = sums(x, y);
                for (std::uint32_t j = 0; j < 2; ++j) {
                    for (std::uint32_t i = 0; i < 2; ++i) {
                        std::uint32_t const qx = 2 * x + i;
                        std::uint32_t const qy = 2 * y + j;
                        // With sums (2, 4, 1), luminance 3 and exposure 2, k is 1.5 and the
                        // sub-pixel becomes (3, 6, 1.5), whose Y is 3 * 2. At or below kMinY the
                        // factor is 0, which avoids dividing by almost nothing and sends black to
                        // the tone mapping.
                        float const k = s.y > kMinY ? luminance.at(qx, qy) * exposure / s.y : 0.0f;
                        float3 c = toneMap(tonemapping, float3{k * s.x, k * s.y, k * s.z});
                        // Must precede the upper limit: it has already turned NaN into 0 when
                        // std::min compares the values.
                        c = float3{nonNegative(c.x), nonNegative(c.y), nonNegative(c.z)};
                        float3 const limited{std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
                        if (mode == kTonemappingUnclamped) {
                            image2x2(qx, qy) = c;
                        } else if (mode == kTonemappingClamped) {
                            image2x2(qx, qy) = limited;
                        } else {
                            // In the remaining modes the two denoiser guide images serve as
                            // scratch, holding the unlimited and the limited colour for the
                            // recovery pass. image2x2 is not written in this loop.
                            albedo2x2(qx, qy) = c;
                            normal2x2(qx, qy) = limited;
                        }
                    }
                }
            }
        }
    });

    // Starts after the tone mapping job and before the guide images are requested for the
    // denoiser, because it reads the scratch colours kept in those same buffers. Its rectangle is
    // in sub-pixels, so origin and size are doubled.
    if (mode != kTonemappingUnclamped && mode != kTonemappingClamped) {
        runRegionJob(uint2{origin.x * 2, origin.y * 2}, uint2{size.x * 2, size.y * 2}, false,
                     [this](ThreadRegion& region) {
                         AA::RecoverySpatialDomain(region, image2x2, albedo2x2, normal2x2);
                     });
    }

    if (onGenerateAlbedoAndNormalImages2x2() &&
        !Denoiser::Compute2x2(denoiseOnGpu, image2x2, albedo2x2, normal2x2, uint2{image2x2.width, image2x2.height},
                              true))
        logError("Denoiser failed.");

    uint2 const limit{origin.x + size.x, origin.y + size.y};
    bool const ldr = mode != kTonemappingUnclamped;
    // Bands split only the rows. origin and limit still describe the full region, so a band's
    // first and last rows read real neighbours across the band boundary, and edge values are
    // repeated only at the region's border. Bands share image2x2 for reading and write separate
    // rows of image1x1.
    runRegionJob(origin, size, true, [this, origin, limit, ldr](ThreadRegion& band) {
        reduceImageAfterTM(uint2{0, 0}, uint2{origin.x, origin.y + band.regionY0},
                           uint2{limit.x, origin.y + band.regionY1}, origin, limit, ldr);
    });
}

// Each output row y is filtered from the four sub-pixel rows 2y - 1 to 2y + 2. For a region
// covering rows 4 to 7, row 4 uses 8, 8, 9, 10, row 5 uses 9, 10, 11, 12 and row 7 uses 13, 14,
// 15, 15.
void Qsi::reduceImageAfterTM(uint2 base, uint2 first, uint2 end, uint2 origin, uint2 limit, bool ldr)
{
    // Needed before the subtraction, which would wrap for a reversed range, and because the first
    // row is filtered outside the loop without a further test.
    if (end.y <= first.y || end.x <= first.x)
        return;
    std::uint32_t const n = end.x - first.x;
    ReduceDataRgb data;
    if (!data.create(n)) {
        // Every worker of a job says the same; the log keeps one line of it.
        logError("Cannot allocate the row buffers to reduce the final image; its rows are left as they were.");
        return;
    }
    uint2 const base2{base.x * 2, base.y * 2};
    bool const leftEdge = first.x == origin.x;
    bool const rightEdge = end.x == limit.x;
    auto fill = [&](unsigned int slot, std::uint32_t row) {
        if (ldr)
            data.prepareRowLDR(image2x2, slot, base2.x, 2 * first.x, base2.y, row, leftEdge, rightEdge);
        else
            prepareRowHDR(data, image2x2, slot, base2, 2 * first.x, row, leftEdge, rightEdge);
    };
    auto below = [&](std::uint32_t y) { return y + 1 >= limit.y ? 2 * y + 1 : 2 * y + 2; };

    std::uint32_t y = first.y;
    // On the region's top row the first sub-pixel row is repeated, which also keeps 2 * y - 1 from
    // wrapping at y = 0.
    fill(0, y <= origin.y ? 2 * origin.y : 2 * y - 1);
    fill(1, 2 * y);
    fill(2, 2 * y + 1);
    fill(3, below(y));
    data.filter(&image1x1(first.x, y), filterReducing);
    for (++y; y < end.y; ++y) {
        // The old third row (sub-pixel row 2y - 1) becomes the first; the
        // other three buffers take the rows below it.
        float3* const old[4] = {data.rows[0], data.rows[1], data.rows[2], data.rows[3]};
        // The pointers are permuted, never dropped or duplicated, so data keeps four distinct
        // buffers and only three rows are prepared per step.
        data.rows[0] = old[2];
        data.rows[1] = old[0];
        data.rows[2] = old[1];
        data.rows[3] = old[3];
        fill(1, 2 * y);
        fill(2, 2 * y + 1);
        fill(3, below(y));
        data.filter(&image1x1(first.x, y), filterReducing);
    }
}

// Grain takes precedence: noise is applied only when the grain radius is not positive and a noise
// type is set. If the copy cannot be allocated, the image stays as it is.
void Qsi::applyNoiseAndGrain()
{
    bool const grain = grainParameters.averageRadius > 0.0f;
    bool const noise = !grain && noiseParameters.type != 0;
    if ((!grain && !noise) || image1x1.data == nullptr || image1x1.width == 0 || image1x1.height == 0)
        return;
    Vector2d<float3, true> copy;
    if (!copy.create(uint2{image1x1.width, image1x1.height}))
        return;
    // The filters receive the image together with an unmodified copy, so neither has to read
    // pixels it has already changed.
    std::memcpy(static_cast<void*>(copy.data), static_cast<void const*>(image1x1.data),
                sizeof(float3) * std::size_t(image1x1.width) * image1x1.height);
    if (grain)
        grainFilter.compute(image1x1, copy, 0, std::max(threads.threadCount, 1u), grainParameters);
    else
        imageNoise.compute(image1x1, copy, 0, noiseParameters);
}

} // namespace tq::quelt::qsi
