// The legacy film's production image: camera effects over the whole film,
// then per tile the tone mapping into sub-pixel work images, the
// antialiasing recovery, the denoiser and the reduction to output pixels,
// each but the denoiser on short-lived band threads.

#include "engine/film/old_tile_layout.h"
#include "engine/film/qsi_old.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_process.h"
#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/solvers/solver_old.h"

#include <algorithm>
#include <utility>

namespace tq::quelt {

namespace {

using BandSystem = ThreadImageRegionSystemT<ThreadImageRegionOld>;

// Below this the accumulated colour has no chromaticity worth keeping.
constexpr double kMinColourSum = 1e-16;
// A sub-pixel receives about a quarter of its pixel's samples.
constexpr float kSubPixels = 4.0f;

// Colours outside the RGB gamut convert to negative components, which become 0 here. Values above
// 1 pass, since the high dynamic range tile needs them.
float3 raised(Rgb c)
{
    return float3{std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)};
}

// Applies the upper bound only: the input has been through raised(), so (1.5, 0.2, 0) becomes (1,
// 0.2, 0) and lies in [0, 1].
float3 limited(float3 c)
{
    return float3{std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
}

float3 tonemapped(Tonemapping const& tonemapping, float3 c)
{
    float3 const t = tonemapping.onCompute(c);
    return raised(ColorConversion::XyzToRgb(Xyz{t.x, t.y, t.z}));
}

// The sum of the four sub-pixel luminances of pixel (x, y).
float luminanceOfPixel(Vector2d<float, true> const& luminance, std::uint32_t x, std::uint32_t y)
{
    return luminance(2 * x, 2 * y) + luminance(2 * x + 1, 2 * y) + luminance(2 * x, 2 * y + 1) +
           luminance(2 * x + 1, 2 * y + 1);
}

} // namespace

bool QsiOld::generateProduction(bool useGpu, String colorSpace, Tonemapping const& tonemapping, bool fullProcessing,
                                bool denoise)
{
    unsigned int const p =
        processors != 0 ? processors : static_cast<unsigned int>(std::max(os::numLogicalProcessors(0), 1));
    QsiBuffers::NewProduction& work = buffers.newProduction;
    Vector2d<unsigned int, true> const& counts = buffers.production.sampleCounts;
    // The tiles index the sums, the counts and the output image alike.
    if (work.xyzSums.data == nullptr || work.tile2x2.data == nullptr || counts.width != buffers.image1x1.width ||
        counts.height != buffers.image1x1.height || counts.width == 0 || counts.height == 0) {
        logError("Cannot generate the production image: the film's buffers do not match its size.");
        return false;
    }
    QsiBuffers::CameraEffects& planes = buffers.cameraEffects;
    QsiGenerate::TileLayout const layout(uint2{buffers.image1x1.width, buffers.image1x1.height});
    std::uint32_t const stages = numStages(denoise);
    // kTonemapBoth writes the HDR and LDR tiles and leaves tile2x2 to the recovery pass;
    // kTonemapClamped writes tile2x2 directly. Mode and recovery pass must hang on the same flag,
    // or the reduction would read a stale tile2x2.
    EnumTonemappingMode const mode = fullProcessing ? kTonemapBoth : kTonemapClamped;
    bool const report = fullProcessing && solver != nullptr;
    // One copy serves the effect planes and the tone mapping. The latter subtracts the unprocessed
    // colour from the planes, which leaves just the effects' share when both used the same
    // exposure.
    float const e = exposure;

    auto bandsOver = [&](BandSystem& system, uint2 first, uint2 end) {
        system.failThreadStartAt = failBandThreadStartAt;
        return system.create(p, first, end);
    };

    // Bloom and diffraction reach across tile borders, so the planes of the whole film are filled
    // and processed before the first tile is tone-mapped. The tiles merely split the filling;
    // where their margins overlap, pixels are written again with equal values.
    if (fullProcessing && planes.allocated()) {
        for (std::uint32_t iy = 0; iy < layout.count.y; ++iy) {
            for (std::uint32_t ix = 0; ix < layout.count.x; ++ix) {
                QsiGenerate::Tile const t = layout.tile(ix, iy);
                BandSystem system;
                if (!bandsOver(system, t.origin, uint2{t.origin.x + t.size.x, t.origin.y + t.size.y}))
                    continue;
                system.run([&](ThreadImageRegionOld& band) {
                    generateBuffersForCameraEffects(band, e);
                    system.finish(band);
                });
                system.wait();
            }
        }
        applyCameraEffects(planes.x, planes.y, planes.z, tonemapping, p, stages);
    }

    float const perTile = 1.0f / float(layout.count.x * layout.count.y);
    for (std::uint32_t iy = 0; iy < layout.count.y; ++iy) {
        for (std::uint32_t ix = 0; ix < layout.count.x; ++ix) {
            QsiGenerate::Tile const t = layout.tile(ix, iy);
            // Reported before the tile starts: a 1920 x 1080 film has 2 x 2 tiles, and the third
            // one (ix 0, iy 1) reports 2 * 0.25 = 0.5.
            if (report)
                solver->notifyProgressQsi(float(iy * layout.count.x + ix) * perTile, 0, stages);
            {
                BandSystem system;
                // Tone mapping covers the tile with its margin, in film pixels. With 1920 columns
                // the right tile has its core at 960 but starts at 928, so the later passes find
                // real neighbours left of the core.
                if (bandsOver(system, t.origin, uint2{t.origin.x + t.size.x, t.origin.y + t.size.y})) {
                    system.run([&](ThreadImageRegionOld& band) {
                        generateProductionRegionTM(band, tonemapping, e, t.origin, mode);
                    });
                    system.join();
                }
            }
            uint2 const sub{2 * t.size.x, 2 * t.size.y};
            if (fullProcessing) {
                BandSystem system;
                // The recovery sees the work images alone, so its bands count sub-pixels from the
                // tile's corner: a tile 992 pixels wide has 1984 columns.
                if (bandsOver(system, uint2{0, 0}, sub)) {
                    system.run([&](ThreadImageRegionOld& band) {
                        AntialiasingRecoverySpatialDomain(band, work.tile2x2, work.tileHdr2x2, work.tileLdr2x2);
                        system.finish(band);
                    });
                    system.wait();
                }
            }
            if (denoise)
                denoiseTile(useGpu, t.origin, sub);
            {
                BandSystem system;
                // Reducing the core alone means that no two tiles write the same output pixel, and
                // that margin pixels, which lack neighbours on their outer side, never reach the
                // image.
                if (bandsOver(system, t.core, uint2{t.core.x + t.coreSize.x, t.core.y + t.coreSize.y})) {
                    system.run([&](ThreadImageRegionOld& band) {
                        reduceAfterTM(filterReducing, t.origin, band.start, band.end);
                    });
                    system.join();
                }
            }
        }
    }

    generateImageOutputs(colorSpace, &buffers.image1x1, true);
    if (report)
        solver->showProgress();
    return true;
}

void QsiOld::denoiseTile(bool useGpu, uint2 origin, uint2 sub)
{
    QsiBuffers::NewProduction& work = buffers.newProduction;
    QsiBuffers::Production const& production = buffers.production;
    Vector2d<float3, true> albedo;
    Vector2d<float3, true> normal;
    // The guides get the full size of the tile image so that all three share one layout; just the
    // first sub.y rows and sub.x columns are filled.
    if (!albedo.create(uint2{work.tile2x2.width, work.tile2x2.height}) ||
        !normal.create(uint2{work.tile2x2.width, work.tile2x2.height})) {
        logError("Denoiser failed.");
        return;
    }
    for (std::uint32_t v = 0; v < sub.y; ++v) {
        for (std::uint32_t u = 0; u < sub.x; ++u) {
            std::uint32_t const sx = 2 * origin.x + u;
            std::uint32_t const sy = 2 * origin.y + v;
            // u counts from the tile's corner, so half of it is the pixel offset: with origin.x
            // 928 and u 5, sub-pixel column 1861 belongs to pixel 930.
            unsigned int const n = production.sampleCounts(origin.x + u / 2, origin.y + v / 2);
            // A pixel without samples has no guide: black, like its colour.
            float const r = n == 0 ? 0.0f : float(1.0 / double(n));
            float3 const a = production.albedoSums(sx, sy);
            float4 const m = production.normalSums(sx, sy);
            albedo(u, v) = float3{std::clamp(a.x * r, 0.0f, 1.0f), std::clamp(a.y * r, 0.0f, 1.0f),
                                  std::clamp(a.z * r, 0.0f, 1.0f)};
            normal(u, v) = float3{m.x * r, m.y * r, m.z * r};
        }
    }
    // On failure the error is logged and the production goes on to reduce the tile.
    if (!buffers.denoiser.compute2x2(useGpu, work.tile2x2, albedo, normal, sub, false))
        logError("Denoiser failed.");
}

void QsiOld::generateProductionRegionTM(ThreadImageRegionOld const& band, Tonemapping const& tonemapping,
                                        float exposureIn, uint2 origin, EnumTonemappingMode mode)
{
    QsiBuffers::NewProduction& work = buffers.newProduction;
    Vector2d<unsigned int, true> const& counts = buffers.production.sampleCounts;
    QsiBuffers::CameraEffects const& planes = buffers.cameraEffects;
    // The planes are filled under full processing only, which is when the mode is kTonemapBoth. In
    // the other modes they may still hold an earlier picture.
    bool const effects = mode == kTonemapBoth && planes.allocated();
    bool const diffraction = effects && camera.doDiffraction();
    // With diffraction the planes hold a finished colour per sub-pixel. Without it they hold one
    // per pixel, so just the change made by the effects is taken from them and the sub-pixel
    // detail comes from luminance2x2.
    bool const residual = effects && !diffraction;
    float const e4 = kSubPixels * exposureIn;

    auto store = [&](std::uint32_t u, std::uint32_t v, float3 t) {
        switch (mode) {
        case kTonemapUnclamped:
            work.tile2x2(u, v) = t;
            break;
        case kTonemapClamped:
            work.tile2x2(u, v) = limited(t);
            break;
        case kTonemapBoth:
            work.tileHdr2x2(u, v) = t;
            work.tileLdr2x2(u, v) = limited(t);
            break;
        }
    };

    for (std::uint32_t y = band.start.y; y < band.end.y; ++y) {
        if (isAborting())
            return;
        for (std::uint32_t x = band.start.x; x < band.end.x; ++x) {
            unsigned int const n = counts(x, y);
            float3 const s = work.xyzSums(x, y);
            float const sum = s.x + s.y + s.z;
            std::uint32_t const u = 2 * (x - origin.x);
            std::uint32_t const v = 2 * (y - origin.y);
            if (n == 0 || double(sum) < kMinColourSum) {
                // The work images are reused from tile to tile, so black has to be written;
                // skipping the pixel would leave the previous tile's colour there.
                for (std::uint32_t j = 0; j < 2; ++j)
                    for (std::uint32_t i = 0; i < 2; ++i)
                        store(u + i, v + j, float3{0.0f, 0.0f, 0.0f});
                continue;
            }
            // The colour is the chromaticity s / sum times 4 * exposure * luminance / n. With s =
            // (1, 2, 1), n = 8, exposure 1 and a sub-pixel luminance of 2, k is 4 / (4 * 8) =
            // 0.125, l is 0.25 and the colour is (0.25, 0.5, 0.25).
            float const k = e4 / (sum * float(n));
            float3 r{0.0f, 0.0f, 0.0f};
            if (residual) {
                float const lp = k * 0.25f * luminanceOfPixel(work.luminance2x2, x, y);
                // The plane holds the pixel's mean colour plus what the effects changed. With 0.7
                // in the plane and a mean of 0.5, each of the four sub-pixels gets 0.2 on top. The
                // mean must be computed as in generateBuffersForCameraEffects, or an untouched
                // pixel would not give 0.
                r = float3{planes.x.image(x, y) - lp * s.x, planes.y.image(x, y) - lp * s.y,
                           planes.z.image(x, y) - lp * s.z};
            }
            for (std::uint32_t j = 0; j < 2; ++j) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    std::uint32_t const qx = 2 * x + i;
                    std::uint32_t const qy = 2 * y + j;
                    float3 c;
                    if (diffraction) {
                        c = float3{planes.x.image(qx, qy), planes.y.image(qx, qy), planes.z.image(qx, qy)};
                    } else {
                        float const l = work.luminance2x2(qx, qy) * k;
                        c = float3{l * s.x + r.x, l * s.y + r.y, l * s.z + r.z};
                    }
                    store(u + i, v + j, tonemapped(tonemapping, c));
                }
            }
        }
    }
}

void QsiOld::generateBuffersForCameraEffects(ThreadImageRegionOld const& band, float exposureIn)
{
    QsiBuffers::NewProduction const& work = buffers.newProduction;
    Vector2d<unsigned int, true> const& counts = buffers.production.sampleCounts;
    QsiBuffers::CameraEffects& planes = buffers.cameraEffects;
    // Chooses the resolution of the planes: sub-pixels with diffraction, else pixels.
    // generateProductionRegionTM asks the camera again to index them, so the setting must not
    // change between the two passes.
    bool const diffraction = camera.doDiffraction();
    auto put = [&](std::uint32_t x, std::uint32_t y, float3 c) {
        planes.x.image(x, y) = c.x;
        planes.y.image(x, y) = c.y;
        planes.z.image(x, y) = c.z;
    };
    for (std::uint32_t y = band.start.y; y < band.end.y; ++y) {
        if (isAborting())
            return;
        for (std::uint32_t x = band.start.x; x < band.end.x; ++x) {
            float3 const s = work.xyzSums(x, y);
            float const sum = s.x + s.y + s.z;
            unsigned int const n = counts(x, y);
            // No samples: nothing to spread (and no division by zero).
            bool const lit = n != 0 && double(sum) >= kMinColourSum;
            float const k = lit ? kSubPixels * exposureIn / (sum * float(n)) : 0.0f;
            if (diffraction) {
                for (std::uint32_t j = 0; j < 2; ++j) {
                    for (std::uint32_t i = 0; i < 2; ++i) {
                        float const l = lit ? work.luminance2x2(2 * x + i, 2 * y + j) * k : 0.0f;
                        put(2 * x + i, 2 * y + j, float3{l * s.x, l * s.y, l * s.z});
                    }
                }
            } else {
                float const l = lit ? k * 0.25f * luminanceOfPixel(work.luminance2x2, x, y) : 0.0f;
                put(x, y, float3{l * s.x, l * s.y, l * s.z});
            }
        }
    }
}

void QsiOld::applyCameraEffects(ImageFloat& x, ImageFloat& y, ImageFloat& z, Tonemapping const& tonemapping,
                                unsigned int threadCount, unsigned int stages)
{
    if (buffers.production.sampleCounts.data == nullptr)
        return;
    if (camera.doDiffraction()) {
        // Bloom takes the last stage number and diffraction the one before it, or the last when
        // there is no bloom: of 4 stages, diffraction reports 2 and bloom 3.
        unsigned int const stage = camera.doBloom() ? stages - 2 : stages - 1;
        camera.computeDiffraction(x, y, z, solver, threadCount, stage, stages);
    }
    if (camera.doBloom())
        camera.computeBloom(x, y, z, solver, tonemapping, threadCount, stages - 1, stages);
    // Comes last, so it works on planes that already carry diffraction and bloom. It is given no
    // stage number.
    if (camera.doSensorDirt())
        camera.computeSensorDirt(x, y, z);
}

void QsiOld::reduceAfterTM(QsiGenerate::FilterReducing const& weights, uint2 origin, uint2 first, uint2 end)
{
    if (end.y <= first.y || end.x <= first.x)
        return;
    Vector2d<float3, true> const& tile = buffers.newProduction.tile2x2;
    Vector2d<float3, true>& out = buffers.image1x1;
    std::uint32_t const h = out.height;
    // Sub-pixels to the right are missing at the film's edge only; at an inner tile border the
    // margin supplies them.
    bool const rightEdge = end.x == out.width;
    QsiGenerate::ReduceDataRgb data;
    if (!data.create(end.x - first.x))
        return;
    auto fill = [&](unsigned int slot, std::uint32_t row) {
        data.prepareRowLDR(tile, slot, 2 * origin.x, 2 * first.x, 2 * origin.y, row, rightEdge);
    };
    // The window's rows 2y - 1 .. 2y + 2, repeated at the image's edges.
    auto below = [&](std::uint32_t y) { return y + 1 == h ? 2 * y + 1 : 2 * y + 2; };
    std::uint32_t y = first.y;
    // For output row 0 the window would begin at row -1, which wraps as unsigned, so row 0 is used
    // twice: 0, 0, 1, 2. The last row of a film 1080 high gets 2157, 2158, 2159, 2159.
    fill(0, y == 0 ? 0 : 2 * y - 1);
    fill(1, 2 * y);
    fill(2, 2 * y + 1);
    fill(3, below(y));
    data.filter(&out(first.x, y), weights, true);
    for (++y; y < end.y; ++y) {
        // One output row down moves the window by two: rows 7 .. 10 for y = 4 become 9 .. 12 for y
        // = 5. Row 9 goes from slot 2 to slot 0 without being prepared again, so the swap must
        // come before slot 2 is refilled.
        std::swap(data.rows[0], data.rows[2]);
        std::swap(data.rows[1], data.rows[3]);
        fill(1, 2 * y);
        fill(2, 2 * y + 1);
        fill(3, below(y));
        data.filter(&out(first.x, y), weights, true);
    }
}

} // namespace tq::quelt
