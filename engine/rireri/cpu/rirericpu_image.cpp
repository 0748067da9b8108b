// Image generation: the merge of the per-sub-pixel luminance sums and the
// beauty image built by the film from them. The image settings are read anew
// on every call, so an edit of the sensor, grain or sharpness shows in the
// next image. Everything here runs while the path threads sleep.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/camera/camera.h"
#include "engine/film/denoiser.h"
#include "engine/rireri/cpu/pool_chunks.h"
#include "engine/rireri/cpu/rirericpu_camera.h"
#include "engine/base/scene_view.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/rireri/cpu/sub_pixel_quad.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>

namespace tq::quelt::rireri::cpu {

// ---- Film -------------------------------------------------------------------------------

bool Qsi::create(uint2 size, String alpha, vulkan::VulkanContext const* context,
                 vulkan::VulkanStagingBuffer<float> const* xyz, vulkan::VulkanStagingBuffer<float> const* merged)
{
    sampleCounts.free();
    if (!qsi::Qsi::create(size, alpha, context, xyz, merged))
        return false;
    if (!sampleCounts.create(size))
        return false;
    std::fill(sampleCounts.data, sampleCounts.data + sampleCounts.count, 0u);
    return true;
}

bool Qsi::onGenerateAlbedoAndNormalImages1x1()
{
    return false;
}

bool Qsi::onGenerateAlbedoAndNormalImages2x2()
{
    if (denoise && !unguided())
        qsi::Denoiser::GenerateAlbedoAndNormalForDenoiser2x2(albedo2x2, normal2x2, albedoSums, normalSums,
                                                             sampleCounts, subPixelCounts);
    return denoise;
}

bool Qsi::onGenerateAlbedoAndNormalImages1x1_from2x2()
{
    if (denoise && !unguided())
        qsi::Denoiser::GenerateAlbedoAndNormalForDenoiser1x1_from2x2(albedo2x2, normal2x2, albedoSums, normalSums,
                                                                     sampleCounts);
    return denoise;
}

bool Qsi::unguided()
{
    if (hasDenoiserGuides())
        return false;
    // A render that was never to be denoised kept no sums (a host may still
    // ask for a denoised image of it): the denoiser then goes without
    // guides, which it takes as empty images. keepDenoiserGuides(true)
    // makes them again.
    albedo2x2.free();
    normal2x2.free();
    return true;
}

// ---- Modes ------------------------------------------------------------------------------

Solver::GenerateSettings Solver::ModeSettings(EnumGenerateMode mode) noexcept
{
    GenerateSettings s;
    s.use1x1 = mode < GENERATE_DISPLAY;
    s.tonemappingMode = mode == GENERATE_FINAL_32BIT ? 0u : 1u;
    s.noiseAndGrain = mode == GENERATE_FINAL || mode == GENERATE_FINAL_32BIT;
    return s;
}

// ---- Merge ------------------------------------------------------------------------------

namespace {

// Calls row(y) for every y below `height`, the rows taken by the pool's
// workers a few at a time (pool_chunks.h); a pool without workers leaves
// them to the caller.
constexpr std::uint32_t kMinimumRows = 4;

template <class Row>
void runRows(ThreadRegionPoolT<ThreadRegion>& pool, std::uint32_t height, Row&& row)
{
    runChunks(pool, height, kMinimumRows, [&row](unsigned, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t y = begin; y < end; ++y)
            row(y);
    });
}

void zero(ImageFloat3& image)
{
    if (image.image.data != nullptr)
        std::fill(image.image.data, image.image.data + image.image.count, float3{0.f, 0.f, 0.f});
}

void zero(ImageFloat& level)
{
    if (level.image.data != nullptr)
        std::fill(level.image.data, level.image.data + level.image.count, 0.0f);
}

} // namespace

// The images are fresh at the first production of a render: writing them is
// what maps their pages, about 9,000 faults at 512² that hold every path
// thread for about 30 ms when the loop thread takes them alone. Spread over
// the pool by pixel rows (each row of the colour image with its two rows of
// sub-pixels), they cost a few milliseconds.
void Solver::clearSampleImages(ThreadRegionPoolT<ThreadRegion>& pool)
{
    Vector2d<float3, true>& colour = xyzImage.image;
    std::uint32_t const w = colour.width;
    std::uint32_t const h = colour.height;
    bool spread = colour.data != nullptr && colour.count != 0 && w != 0 && h != 0;
    for (ImageFloat const& level : sampleImages)
        spread = spread && (level.empty() || (level.width() == 2 * w && level.height() == 2 * h));
    Vector2d<unsigned int, true>& counts = subPixelSamples;
    bool const countsSpread = counts.width == 2 * w && counts.height == 2 * h;
    spread = spread && (counts.data == nullptr || countsSpread);
    if (!spread) {
        zero(xyzImage);
        for (ImageFloat& level : sampleImages)
            zero(level);
        if (counts.data != nullptr)
            std::fill(counts.data, counts.data + counts.count, 0u);
        return;
    }
    runRows(pool, h, [&](std::uint32_t y) {
        float3* const row = colour.data + std::size_t(y) * w;
        std::fill(row, row + w, float3{0.f, 0.f, 0.f});
        if (counts.data != nullptr) {
            unsigned int* const rows = counts.data + std::size_t(2 * y) * (2 * w);
            std::fill(rows, rows + std::size_t(4) * w, 0u);
        }
        for (ImageFloat& level : sampleImages) {
            if (level.empty())
                continue;
            float* const rows = level.image.data + std::size_t(2 * y) * (2 * w);
            std::fill(rows, rows + std::size_t(4) * w, 0.0f);
        }
    });
}

namespace {

// Sub-pixels of a row whose level sums are made together: a multiple of
// the vector width, and small enough for the two rows' sums to stay on the
// stack.
constexpr std::uint32_t kMergeRun = 256;

// sums[i] = 0 + rows[0][x0 + i] + rows[1][x0 + i] + ..., in level order, for
// the `count` sub-pixels from x0. With the count a constant the compiler
// makes vector additions of the whole run.
template <std::uint32_t kCount>
[[gnu::always_inline]] inline void sumLevels(float* __restrict sums, float const* const* rows, std::uint32_t x0,
                                             std::size_t levels, std::uint32_t count = kCount) noexcept
{
    float const* __restrict first = rows[0] + x0;
    for (std::uint32_t i = 0; i < count; ++i)
        sums[i] = 0.0f + first[i];
    for (std::size_t k = 1; k < levels; ++k) {
        float const* __restrict level = rows[k] + x0;
        for (std::uint32_t i = 0; i < count; ++i)
            sums[i] += level[i];
    }
}

// The same for a shorter run at a row's end.
inline void sumLevels(float* __restrict sums, float const* const* rows, std::uint32_t x0, std::size_t levels,
                      std::uint32_t count) noexcept
{
    sumLevels<0>(sums, rows, x0, levels, count);
}

} // namespace

// Every output pixel reads only its own sums, so the rows are spread over the
// pool; the result does not depend on the split. Run alone on the loop thread
// it held the path threads for about 10 ms per iteration at 512².
bool Solver::createSampleImages(uint2 resolution)
{
    uint2 const sub{resolution.x * 2, resolution.y * 2};
    // The denoiser's sub-pixel guides divide by these counts too.
    film.subPixelCounts = &subPixelSamples;
    for (ImageFloat& image : sampleImages)
        if (!image.create(sub))
            return false;
    if (subPixelSamples.width == sub.x && subPixelSamples.height == sub.y && subPixelSamples.data != nullptr)
        return true;
    if (!subPixelSamples.create(sub))
        return false;
    std::fill(subPixelSamples.data, subPixelSamples.data + subPixelSamples.count, 0u);
    return true;
}

void Solver::releaseSampleImages()
{
    for (ImageFloat& image : sampleImages)
        image.free();
}

void Solver::mergeIlluminances(ThreadRegionPoolT<ThreadRegion>& pool)
{
    luminanceMerged = true;
    Vector2d<unsigned int, true> const& counts = film.sampleCounts;
    std::uint32_t const w = mergedIlluminance.width();
    std::uint32_t const h = mergedIlluminance.height();
    if (gpuFed) {
        // Outliers are filtered once the production iterations past the
        // basic eight have given the bins something to compare.
        constexpr std::uint32_t kBasicIterations = 8;
        std::uint32_t const done = iteration.productionIterations;
        gpu.merge(done > kBasicIterations, done > kBasicIterations ? done - kBasicIterations : 0);
        return;
    }
    if (w == 0 || h == 0 || counts.width * 2 != w || counts.height * 2 != h)
        return;

    // Without the sub-pixel counts (never so while the sums exist) each
    // sub-pixel is taken to hold a quarter of its pixel's samples.
    bool const ownCounts = subPixelSamples.width == w && subPixelSamples.height == h;

    if (liveLights.size == 0) {
        // Released at the end of a final render, after their last merge.
        if (sampleImages[0].empty())
            return;
        // Rows are read straight from the images below: they must all have
        // the merged image's size.
        for (ImageFloat const& level : sampleImages)
            if (level.width() != w || level.height() != h)
                return;
        // The rows are taken out of the images first: with every write
        // through a pointer the compiler cannot tell from theirs, the eight
        // images' own pointers were read again for every sub-pixel (a third
        // of the merge's instructions). The eight levels are then summed a
        // run of sub-pixels at a time, level after level, which the compiler
        // turns into vector additions; each sub-pixel still adds its levels
        // in their order from zero, so its sum is the one it always was.
        runRows(pool, h / 2, [&](std::uint32_t py) {
            constexpr std::size_t kLevels = decltype(sampleImages)::size();
            float const* levelRows[2][kLevels];
            for (std::uint32_t j = 0; j < 2; ++j)
                for (std::size_t k = 0; k < kLevels; ++k)
                    levelRows[j][k] = sampleImages[k].image.data + std::size_t(2 * py + j) * w;
            unsigned int const* const countRow = counts.data + std::size_t(py) * counts.width;
            unsigned int const* const ownRows[2] = {
                ownCounts ? subPixelSamples.data + std::size_t(2 * py) * w : nullptr,
                ownCounts ? subPixelSamples.data + std::size_t(2 * py + 1) * w : nullptr};
            float* __restrict const out[2] = {mergedIlluminance.image.data + std::size_t(2 * py) * w,
                                              mergedIlluminance.image.data + std::size_t(2 * py + 1) * w};
            alignas(16) float rowSums[2][kMergeRun];
            for (std::uint32_t x0 = 0; x0 < w; x0 += kMergeRun) {
                std::uint32_t const run = std::min<std::uint32_t>(kMergeRun, w - x0);
                for (std::uint32_t j = 0; j < 2; ++j) {
                    float const* const* const rows = levelRows[j];
                    if (run == kMergeRun)
                        sumLevels<kMergeRun>(rowSums[j], rows, x0, kLevels);
                    else
                        sumLevels(rowSums[j], rows, x0, kLevels, run);
                }
                // Sub-pixel q of a quad is column q & 1 of row q >> 1,
                // written out: the compiler kept the loop over q.
                for (std::uint32_t x = 0; x < run; x += 2) {
                    std::uint32_t const sx = x0 + x;
                    SubPixelQuad quad;
                    quad.pixelSamples = countRow[sx / 2];
                    quad.sums[0] = rowSums[0][x];
                    quad.sums[1] = rowSums[0][x + 1];
                    quad.sums[2] = rowSums[1][x];
                    quad.sums[3] = rowSums[1][x + 1];
                    if (ownCounts) {
                        quad.samples[0] = ownRows[0][sx];
                        quad.samples[1] = ownRows[0][sx + 1];
                        quad.samples[2] = ownRows[1][sx];
                        quad.samples[3] = ownRows[1][sx + 1];
                    }
                    float mean[4];
                    quad.means(mean, ownCounts);
                    out[0][sx] = mean[0];
                    out[0][sx + 1] = mean[1];
                    out[1][sx] = mean[2];
                    out[1][sx + 1] = mean[3];
                }
            }
        });
        return;
    }

    if (scene != nullptr) {
        quelt_sdk::InputVector const groups = scene->renderData.getLiveLightsGroups();
        for (std::uint32_t g = 0; g < liveLights.size; ++g)
            liveLights[g].multiplier = scene->renderData.liveMultiplier(groups, g);
    }
    runRows(pool, h / 2, [&](std::uint32_t py) {
        for (std::uint32_t px = 0; px < w / 2; ++px) {
            unsigned int const n = counts(px, py);
            // The XYZ only carries the pixel's chromaticity: its scale is
            // the pixel's.
            float const norm = n ? 4.0f / static_cast<float>(n) : 0.0f;
            float3 xyz{0.f, 0.f, 0.f};
            SubPixelQuad quad;
            quad.pixelSamples = n;
            for (std::uint32_t q = 0; q < 4; ++q)
                quad.samples[q] = ownCounts ? subPixelSamples(2 * px + (q & 1u), 2 * py + (q >> 1)) : 0u;
            for (std::uint32_t g = 0; g < liveLights.size; ++g) {
                LiveLight const& light = liveLights[g];
                float3 const c = light.xyz.image(px, py);
                float const wg = light.multiplier * norm;
                xyz.x += wg * c.x;
                xyz.y += wg * c.y;
                xyz.z += wg * c.z;
                for (std::uint32_t q = 0; q < 4; ++q)
                    quad.sums[q] += light.multiplier * light.illuminance.at(2 * px + (q & 1u), 2 * py + (q >> 1));
            }
            float mean[4];
            quad.means(mean, ownCounts);
            mergedXyz.image(px, py) = xyz;
            for (std::uint32_t q = 0; q < 4; ++q)
                mergedIlluminance.at(2 * px + (q & 1u), 2 * py + (q >> 1)) = mean[q];
        }
    });
}

// ---- Generation -------------------------------------------------------------------------

namespace {

quelt_sdk::Input find(quelt_sdk::Node const& node, char const* name)
{
    return node ? node.findInput(String(name)) : quelt_sdk::Input();
}

} // namespace

void Solver::generateImage(ThreadRegionPoolT<ThreadRegion>& pool, EnumGenerateMode mode, bool denoise)
{
    generateImage(pool, nullptr, liveLights.size != 0 ? &mergedXyz : nullptr, mode, denoise);
}

void Solver::generateImage(ThreadRegionPoolT<ThreadRegion>&, ImageFloat const* illuminance, ImageFloat3 const* xyz,
                           EnumGenerateMode mode, bool denoise)
{
    if (camera == nullptr)
        return;
    GenerateSettings const settings = ModeSettings(mode);

    // Exposure inputs.
    film.camera.update();
    float const iso = film.camera.isoFinal();
    float const shutter = film.camera.shutterFinal();
    float const nd = film.camera.ndFilter();

    // The sensor's tone mapper, built from the scene camera's sensor node.
    quelt_sdk::Input const sensorInput = find(camera->path.leaf(), "sensor");
    quelt_sdk::Node const sensor = sensorInput ? sensorInput.asNode(true) : quelt_sdk::Node();
    Tonemapping const& tonemapping = sensorTonemapping(*camera, sensor);

    quelt_sdk::Input const sharpnessInput = find(sensor, "sharpness");
    film.updateSharpness(ClampSharpness(sharpnessInput ? static_cast<float>(sharpnessInput.asReal(true)) : 0.0f));

    film.setNoise(false, String(), 0.0f, 0.0f);
    film.setGrain(false, 0.0f, 0.0f, 0.0f);
    quelt_sdk::Input const grainInput = find(settingsNode, "noiseAndGrain");
    if (quelt_sdk::Node const grain = grainInput ? grainInput.asNode(true) : quelt_sdk::Node()) {
        auto real = [&grain](char const* name) {
            quelt_sdk::Input const in = find(grain, name);
            return in ? static_cast<float>(in.asReal(true)) : 0.0f;
        };
        String const type = grain.type();
        if (type == "sensorNoise") {
            quelt_sdk::Input const t = find(grain, "type");
            film.setNoise(true, t ? t.asString(true) : String(), real("weight"), real("chromaticity"));
        } else if (type == "filmGrain") {
            film.setGrain(true, real("averageRadius") * 0.125f, real("deviation") * 0.25f, real("chromaticity"));
        }
    }

    film.denoise = denoise;
    quelt_sdk::Input const gpuInput = find(settingsNode, "useGpu");
    bool const useGpu = gpuInput && gpuInput.asBool(true);
    float const exposure = iso * 0.01f * nd / shutter;

    ImageFloat const& lum = illuminance ? *illuminance : mergedIlluminance;
    ImageFloat3 const& sums = xyz ? *xyz : xyzImage;
    uint2 const origin = camera->sensor.regionOffset;
    uint2 const size = camera->sensor.regionSize;
    auto const tonemappingMode = static_cast<qsi::EnumTonemappingMode>(settings.tonemappingMode);
    // In its GPU mode the film reads the GPU film's sums over the region
    // set at create; the processor's images are not asked for.
    if (film.program != nullptr)
        film.generateImageFromPRO_GPU(useGpu, tonemapping, origin, size, exposure, tonemappingMode, settings.use1x1);
    else
        film.generateImageFromPRO_CPU(useGpu, tonemapping, sums, lum, origin, size, exposure, tonemappingMode,
                                      settings.use1x1);

    // The energy watch sees each ended iteration once: a request's image of
    // the same samples would otherwise count as a change of zero.
    if (iteration.state == IterationControl::PRODUCTION_ENERGY_CONVERGING && iteration.iterations >= 1 &&
        energyFedAt != iteration.productionIterations && size.x != 0 && size.y != 0) {
        double sum = 0.0;
        Vector2d<float3, true> const& out = film.image1x1;
        std::uint32_t const x1 = std::min(origin.x + size.x, out.width);
        std::uint32_t const y1 = std::min(origin.y + size.y, out.height);
        for (std::uint32_t y = origin.y; y < y1; ++y)
            for (std::uint32_t x = origin.x; x < x1; ++x) {
                float3 const c = out(x, y);
                sum += double(c.x) + c.y + c.z;
            }
        energyFedAt = iteration.productionIterations;
        iteration.updateEnergy(static_cast<float>(sum / (double(size.x) * size.y)));
    }

    if (settings.noiseAndGrain)
        film.applyNoiseAndGrain();
    film.generateImageRgba8WithAlpha(passNode, owner != nullptr ? owner->displayColorSpace() : String(), nullptr,
                                     true);
    outputHoldsBeauty = true;
}

float Solver::ClampSharpness(float value) noexcept
{
    if (!(value > 0.0f))
        return 0.0f;
    return value > 100.0f ? 100.0f : value;
}

} // namespace tq::quelt::rireri::cpu
