// Stand-in for the compute layer's final-image programs: their kernels are
// not built yet, so create() answers false and the film falls back to its
// processor mode, whatever device the context holds. The execute operations
// therefore never run and leave their output images untouched.

#include "engine/film/qsigenerateimage.h"

namespace tq::quelt {

namespace programVK {

QsiGenerateImage::QsiGenerateImage(vulkan::VulkanContext const& ctx) : context(ctx) {}

QsiGenerateImage::~QsiGenerateImage()
{
    free();
}

bool QsiGenerateImage::create(uint2 /*resolution*/, vulkan::VulkanStagingBuffer<float> const& /*samplesA*/,
                              vulkan::VulkanStagingBuffer<float> const& /*samplesB*/)
{
    free();
    return false; // no device
}

void QsiGenerateImage::free()
{
    imageBuffer.release();
    denoiseBuffer.release();
    image2x2Buffer.release();
    resolution = resolution2x2 = regionFirst = regionEnd = regionSize = uint2{0, 0};
}

void QsiGenerateImage::setRegion(uint2 first, uint2 end)
{
    regionFirst = first;
    regionEnd = end;
    regionSize = uint2{end.x - first.x, end.y - first.y};
}

void QsiGenerateImage::executeImageGenerationIPR(float, Tonemapping const&, bool) {}
void QsiGenerateImage::executeFinalImagePreDenoiserPRO_1x1(Tonemapping const&, float, bool) {}
void QsiGenerateImage::executeFinalImagePreDenoiserPRO(Tonemapping const&, float, bool) {}
void QsiGenerateImage::executeFinalImagePostDenoiserPRO_1x1(Vector2d<float3, true>&, float const*, bool) {}
void QsiGenerateImage::executeFinalImagePostDenoiserPRO(Vector2d<float3, true>&, float const*, bool) {}
void QsiGenerateImage::executeFinalImageGenPRO_1x1(Vector2d<float3, true>&, Tonemapping const&, float, bool) {}
void QsiGenerateImage::executeFinalImageGenPRO(Vector2d<float3, true>&, float const*, Tonemapping const&, float, bool)
{
}

} // namespace programVK

} // namespace tq::quelt
