#pragma once

// The film's view of the compute layer: the device context, the staging
// buffers that carry samples and images between host and device, and the
// final-image programs. The film only hands these on and reads the host side
// of their staging memory; the kernels behind the programs are the compute
// layer's.

#include "core/containers/quelt_arrays.h"
#include "engine/vulkan/vulkan_buffers.h"

#include <cstdint>

namespace tq::quelt {

class Tonemapping;

namespace vulkan {
class VulkanContext;
}

namespace programVK {

// The final-image programs of the film: interactive preview, the images
// handed to the denoiser and the finished production image.
class QsiGenerateImage {
public:
    explicit QsiGenerateImage(vulkan::VulkanContext const& context);
    QsiGenerateImage(QsiGenerateImage const&) = delete;
    QsiGenerateImage& operator=(QsiGenerateImage const&) = delete;
    ~QsiGenerateImage();

    // Builds the programs and the three image staging buffers for a film of
    // `resolution` reading the two sample buffers. False, with everything
    // released, when the device cannot give them.
    bool create(uint2 resolution, vulkan::VulkanStagingBuffer<float> const& samplesA,
                vulkan::VulkanStagingBuffer<float> const& samplesB);
    void free();
    // The region's first pixel and its exclusive end corner.
    void setRegion(uint2 first, uint2 end);

    void executeImageGenerationIPR(float exposure, Tonemapping const& tonemapping, bool wait);
    void executeFinalImagePreDenoiserPRO_1x1(Tonemapping const& tonemapping, float exposure, bool wait);
    void executeFinalImagePreDenoiserPRO(Tonemapping const& tonemapping, float exposure, bool wait);
    void executeFinalImagePostDenoiserPRO_1x1(Vector2d<float3, true>& out, float const* weights, bool wait);
    void executeFinalImagePostDenoiserPRO(Vector2d<float3, true>& out, float const* weights, bool wait);
    void executeFinalImageGenPRO_1x1(Vector2d<float3, true>& out, Tonemapping const& tonemapping, float exposure,
                                     bool wait);
    void executeFinalImageGenPRO(Vector2d<float3, true>& out, float const* weights, Tonemapping const& tonemapping,
                                 float exposure, bool wait);

    vulkan::VulkanContext const& context;
    uint2 resolution{0, 0};
    uint2 resolution2x2{0, 0};
    uint2 regionFirst{0, 0};
    uint2 regionEnd{0, 0};
    uint2 regionSize{0, 0};
    // The final or preview image, the image handed to the film-resolution
    // denoiser (both w x h x 3 floats) and the sub-pixel image (2w x 2h x 3).
    vulkan::VulkanStagingBuffer<float> imageBuffer;
    vulkan::VulkanStagingBuffer<float> denoiseBuffer;
    vulkan::VulkanStagingBuffer<float> image2x2Buffer;
};

} // namespace programVK

} // namespace tq::quelt
