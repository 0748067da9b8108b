// The interactive preview image of the film.

#include "engine/film/qsi.h"

#include "core/system/tq_logging.h"
#include "engine/camera/tonemapping.h"
#include "engine/colour/colour_conversion.h"
#include "engine/vulkan/programgenerateimage.h"
#include "engine/images/image_float3.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"

#include <algorithm>

namespace tq::quelt::qsi {

namespace {

// Limits to [0, 1]; a NaN becomes 0.
float unit(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

} // namespace

void Qsi::generateImageFromIPR_CPU(bool /*unused*/, String colorSpace, Tonemapping const& tonemapping,
                                   unsigned int /*unusedCount*/, ImageFloat3 const& xyz, uint2 origin, uint2 size,
                                   float exposure, bool /*unusedFlag*/)
{
    // The region is kept inside both images: a caller's region past their
    // edge is cut rather than read or written out of bounds.
    Vector2d<float3, true> const& sums = xyz.image;
    std::uint64_t const x1 = std::min<std::uint64_t>({std::uint64_t(origin.x) + size.x, image1x1.width, sums.width});
    std::uint64_t const y1 =
        std::min<std::uint64_t>({std::uint64_t(origin.y) + size.y, image1x1.height, sums.height});
    // Each pixel stands alone: the rows are spread over the pool, so the
    // previews before the first production sample do not keep the path
    // threads waiting on one thread's tone mapping.
    if (sums.data != nullptr && image1x1.data != nullptr && x1 > origin.x && y1 > origin.y) {
        uint2 const cut{std::uint32_t(x1 - origin.x), std::uint32_t(y1 - origin.y)};
        runRegionJob(origin, cut, true, [&](ThreadRegion& band) {
            for (std::uint64_t y = origin.y + band.regionY0; y < origin.y + band.regionY1; ++y) {
                for (std::uint64_t x = origin.x; x < x1; ++x) {
                    float3 const s = sums(std::uint32_t(x), std::uint32_t(y));
                    float3 const t = tonemapping.onCompute(float3{s.x * exposure, s.y * exposure, s.z * exposure});
                    Rgb const rgb = ColorConversion::XyzToRgb(Xyz{t.x, t.y, t.z});
                    image1x1(std::uint32_t(x), std::uint32_t(y)) = float3{unit(rgb.r), unit(rgb.g), unit(rgb.b)};
                }
            }
        });
    }
    generateImageRgba8(colorSpace, nullptr, true);
}

void Qsi::generateImageFromIPR_GPU(bool /*unused*/, Tonemapping const& tonemapping, uint2 /*unusedA*/,
                                   uint2 /*unusedB*/, float exposure)
{
    if (program != nullptr)
        program->executeImageGenerationIPR(exposure, tonemapping, true);
}

void Qsi::readImageFromIPR_GPU()
{
    if (program == nullptr)
        return;
    vulkan::VulkanContext const& context = *program->context;
    vulkan::VulkanStagingBuffer<float> const& staging = program->finalImage;
    if (context.device.logicalDevice == VK_NULL_HANDLE || staging.device.buffer == VK_NULL_HANDLE ||
        staging.host.buffer == VK_NULL_HANDLE) {
        logError("Cannot read the preview image: no device.");
        return;
    }
    if (!vulkan::VkUtils::CopyBuffer(context.device, staging.device.buffer, staging.host.buffer,
                                     std::uint64_t(staging.count) * sizeof(float), context.device.commandPool,
                                     context.computeQueue, true))
        logError("Cannot read the preview image from the device.");
}

} // namespace tq::quelt::qsi
