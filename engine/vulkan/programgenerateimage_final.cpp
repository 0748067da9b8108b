// The final-image programs: production images straight from the GPU film or
// in two halves around the denoiser, and the interactive display image.

#include "engine/camera/tonemapping.h"
#include "engine/vulkan/programgenerateimage.h"

#include "core/system/tq_logging.h"
#include "engine/vulkan/kernels.h"
#include "engine/vulkan/vk_utils.h"
#include "engine/vulkan/vulkan_device.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace tq::quelt::programVK {

namespace {

// Builds compute kernels over the film's float buffers and runs them to make either the final
// image or the denoiser's input. QsiGenerateImage owns the four program objects and the staging
// buffers; each program refers back to it and reads resolution, region and buffers at the moment
// of a run. On the denoiser path the first half fills denoise1x1 or denoise2x2 and hands out its
// host memory, and the second half uploads that same memory and writes finalImage. Production runs
// end in deliver, while the interactive run leaves its result on the device. Until create has
// succeeded, the execute calls do nothing or return null.
constexpr std::uint32_t kGroupSize = 128;
// setWeights copies this many floats, 64 bytes, so a caller's weight array must hold at least 16.
constexpr unsigned kWeights = 16;

// The uniform buffer in the shape kernels bind.
struct UniformBinding {
    // Copies the descriptor and handle but owns neither, so it has to be built after the uniform
    // buffer is created. A temporary inside the dispatch call lives long enough.
    explicit UniformBinding(vulkan::BufferUniform const& u) noexcept : descriptorType(u.descriptorType)
    {
        device.descriptor = u.descriptor;
        device.buffer = u.buffer;
    }
    std::uint32_t descriptorType;
    struct {
        VkDescriptorBufferInfo descriptor{};
        VkBuffer buffer = VK_NULL_HANDLE;
    } device;
};

// n is the number of invocations, not of groups, and has to fit in 32 bits because the cast keeps
// only the low ones. A 1920 x 1080 film gives 2,073,600.
vulkan::Kernel::Invocation over1d(std::uint64_t n)
{
    vulkan::Kernel::Invocation i;
    i.size1d = std::uint32_t(n);
    i.dimensions = 1;
    return i;
}

// storage storage bindings from 0, then, with uniformAt set, a uniform
// binding there. A failed step raises, so the film's creation fails whole.
std::unique_ptr<vulkan::Kernel> makeKernel(vulkan::VulkanContext const& context,
                                           tq::ds::Vector<unsigned char> const& code, std::size_t pushConstants,
                                           std::uint32_t storage, bool uniform)
{
    vulkan::Kernel::Grid grid;
    grid.localSize1d = kGroupSize;
    grid.dimensions = 1;
    auto kernel = std::make_unique<vulkan::Kernel>(context, grid, code, std::uint32_t(pushConstants));
    for (std::uint32_t b = 0; b < storage; ++b)
        kernel->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
    // The uniform takes the first index after the storage buffers: binding 3 after three of them,
    // binding 2 after two. The dispatch calls pass their buffers in the same order, with the
    // uniform last.
    if (uniform)
        kernel->descriptors.addComputeBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, storage);
    // The bindings have to be complete before this call. The error raised here is caught in
    // QsiGenerateImage::create, which logs its text and frees what was already made.
    if (!kernel->createDescriptors())
        throw std::runtime_error("Unable to make a kernel of the final-image programs.");
    return kernel;
}

// P must be the type whose size was given to makeKernel as the push constant size. The kernel runs
// only if binding and recording both succeed; otherwise nothing is executed and the buffers keep
// their earlier contents.
template <class P, class... Buffers>
void dispatch(vulkan::Kernel& kernel, vulkan::Kernel::Invocation const& invocation, P const& params, bool wait,
              Buffers const&... buffers)
{
    if (kernel.buffers(buffers...) && kernel.buildCommandBuffer(invocation, params))
        kernel.execute(wait);
}

// The copy goes to the compute queue. VkUtils::CopyBuffer drains that queue even when wait is
// false, which is why callers can read the host side straight afterwards.
void copyBuffer(vulkan::VulkanContext const& c, VkBuffer from, VkBuffer to, std::uint64_t bytes, bool wait)
{
    vulkan::VkUtils::CopyBuffer(c.device, from, to, bytes, c.device.commandPool, c.computeQueue, wait);
}

// Widening before the multiplication keeps large films from wrapping at 32 bits. A 1920 x 1080
// image of 3 floats a pixel has 6,220,800 elements and 24,883,200 bytes; a released buffer gives
// 0.
std::uint64_t bytesOf(vulkan::VulkanStagingBuffer<float> const& b)
{
    return std::uint64_t(b.count) * sizeof(float);
}

// The region is read anew for each run, so a setRegion call takes effect on the next dispatch
// without remaking a kernel.
TonemappingParamsPlusGeneration generationParams(QsiGenerateImage const& images, Tonemapping const& tm,
                                                 float multiplier)
{
    TonemappingParamsPlusGeneration p{};
    p.tonemapping.set(tm);
    p.resolution = images.resolution;
    p.regionSize = images.regionSize;
    p.regionBegin = images.regionBegin;
    p.regionEnd = images.regionEnd;
    p.multiplier = multiplier;
    return p;
}

} // namespace

void TonemappingParams::set(Tonemapping const& op) noexcept
{
    *this = TonemappingParams{};
    // k has to stay a named local, because v points into its parameter array.
    TonemappingKernelParams const k = tonemappingKernelParams(&op);
    tmType = k.mode;
    float const* v = k.params;
    // The mode decides how many floats of v count and what they mean: one for mode 1, eight for
    // mode 2, two for mode 3.
    switch (k.mode) {
    case 1:
        aces.exposureBias = v[0];
        break;
    case 2:
        // The values are matched by position, so their order here must follow that of the
        // operator's fields.
        filmicHable = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
        break;
    case 3:
        falsecolor = {v[0], v[1]};
        break;
    default:
        // Every mode other than 1, 2 and 3 is read as two Reinhard values, while tmType still
        // carries the mode as it came.
        reinhard = {v[0], v[1]};
        break;
    }
}

// ---- Programs -------------------------------------------------------------------------

FinalImagePreDenoiserPRO::FinalImagePreDenoiserPRO(QsiGenerateImage& owner,
                                                   vulkan::VulkanStagingBuffer<float> const& xyzBuffer,
                                                   vulkan::VulkanStagingBuffer<float> const& mergedBuffer)
    : images(owner), xyz(xyzBuffer), merged(mergedBuffer)
{
    // owner.context must be set before the programs are made. The two film buffers are kept by
    // reference and have to outlive this object.
    vulkan::VulkanContext const& c = *owner.context;
    // The three storage bindings are the output, xyz and merged, in the order execute passes them.
    kernel1x1 = makeKernel(c, vkk_image_prepare_denoiser_production_1x1(), sizeof(Params), 3, false);
    kernel2x2 = makeKernel(c, vkk_image_prepare_denoiser_production(), sizeof(Params), 3, false);
}

// Tonemaps the film into out on the GPU, then copies the result to host memory for the denoiser.
// The kernel is dispatched with wait set to true whatever the caller asked, since the copy reads
// what it writes; the caller's wait reaches only the copy.
float* FinalImagePreDenoiserPRO::execute(vulkan::Kernel& kernel, vulkan::VulkanStagingBuffer<float>& out,
                                         Tonemapping const& tm, float multiplier, bool wait)
{
    Params p{};
    p.tonemapping.set(tm);
    p.resolution = images.resolution;
    p.multiplier = multiplier;
    // One invocation a pixel, at either resolution of the output.
    dispatch(kernel, over1d(std::uint64_t(images.resolution.x) * images.resolution.y), p, true, out, xyz, merged);
    copyBuffer(*images.context, out.device.buffer, out.host.buffer, bytesOf(out), wait);
    // The memory belongs to the staging buffer and is valid until free or the next create. The
    // second half uploads from this same address, so the denoised pixels have to be written back
    // here.
    return out.host.mapped;
}

float* FinalImagePreDenoiserPRO::execute1x1(Tonemapping const& tm, float multiplier, bool wait)
{
    return execute(*kernel1x1, images.denoise1x1, tm, multiplier, wait);
}

// Writes the doubled grid: four output pixels, so 12 floats, for each film pixel.
float* FinalImagePreDenoiserPRO::execute2x2(Tonemapping const& tm, float multiplier, bool wait)
{
    return execute(*kernel2x2, images.denoise2x2, tm, multiplier, wait);
}

// Needs neither xyz nor merged, as its input is the denoised staging buffer alone.
FinalImagePostDenoiserPRO::FinalImagePostDenoiserPRO(QsiGenerateImage& owner) : images(owner)
{
    vulkan::VulkanContext const& c = *owner.context;
    // Both take the weights at binding 2; the 1x1 kernel leaves them unread.
    kernel1x1 = makeKernel(c, vkk_image_generate_after_denoiser_production_1x1(), sizeof(Params), 2, true);
    kernel2x2 = makeKernel(c, vkk_image_generate_after_denoiser_production(), sizeof(Params), 2, true);
}

// Runs the second half in a fixed order: upload the denoised pixels, set the weights, run the
// kernel, deliver. It covers the full resolution and ignores the region, as the first half does.
void FinalImagePostDenoiserPRO::execute(vulkan::Kernel& kernel, vulkan::VulkanStagingBuffer<float>& denoised,
                                        Vector2d<float3, true>& image, float const* weights, bool wait)
{
    vulkan::VulkanContext const& c = *images.context;
    copyBuffer(c, denoised.host.buffer, denoised.device.buffer, bytesOf(denoised), true);
    // This must come before the dispatch, because the kernel reads the weights from the uniform
    // buffer. Runs that bind this buffer are dispatched with wait set to true, so an earlier one
    // is not still reading when the values change.
    images.setWeights(weights);
    dispatch(kernel, over1d(std::uint64_t(images.resolution.x) * images.resolution.y), Params{images.resolution},
             true, images.finalImage, denoised, UniformBinding(images.uniform));
    images.deliver(image, wait);
}

void FinalImagePostDenoiserPRO::execute1x1(Vector2d<float3, true>& image, float const* weights, bool wait)
{
    execute(*kernel1x1, images.denoise1x1, image, weights, wait);
}

void FinalImagePostDenoiserPRO::execute2x2(Vector2d<float3, true>& image, float const* weights, bool wait)
{
    execute(*kernel2x2, images.denoise2x2, image, weights, wait);
}

FinalImageGenPRO::FinalImageGenPRO(QsiGenerateImage& owner, vulkan::VulkanStagingBuffer<float> const& xyzBuffer,
                                   vulkan::VulkanStagingBuffer<float> const& mergedBuffer)
    : images(owner), xyz(xyzBuffer), merged(mergedBuffer)
{
    vulkan::VulkanContext const& c = *owner.context;
    // The kernels of this program share one push constant block, filled by generationParams.
    std::size_t const block = sizeof(TonemappingParamsPlusGeneration);
    kernel2x2 = makeKernel(c, vkk_image_generation_production(), block, 3, true);
    kernel1x1 = makeKernel(c, vkk_image_generation_production_1x1(), block, 3, false);
    kernelIlluminances1x1 = makeKernel(c, vkk_image_generation_production_illuminances_1x1(), block, 3, false);
}

// Runs one invocation for each pixel of the region, not of the film: a region from (100, 50) to
// (300, 150) gives 200 x 100 = 20,000. The delivery still copies the whole of finalImage.
void FinalImageGenPRO::execute1x1(Vector2d<float3, true>& image, Tonemapping const& tm, float multiplier, bool wait)
{
    uint2 const r = images.regionSize;
    dispatch(*kernel1x1, over1d(std::uint64_t(r.x) * r.y), generationParams(images, tm, multiplier), true,
             images.finalImage, xyz, merged);
    images.deliver(image, wait);
}

// Differs from execute1x1 in binding the weights as a fourth buffer, which is why they are set
// first.
void FinalImageGenPRO::execute2x2(Vector2d<float3, true>& image, float const* weights, Tonemapping const& tm,
                                  float multiplier, bool wait)
{
    images.setWeights(weights);
    uint2 const r = images.regionSize;
    dispatch(*kernel2x2, over1d(std::uint64_t(r.x) * r.y), generationParams(images, tm, multiplier), true,
             images.finalImage, xyz, merged, UniformBinding(images.uniform));
    images.deliver(image, wait);
}

// Binds only finalImage and xyz; the interactive image uses neither the merged buffer nor the
// weights.
ImageGenerationIPR::ImageGenerationIPR(QsiGenerateImage& owner, vulkan::VulkanStagingBuffer<float> const& xyzBuffer)
    : images(owner), xyz(xyzBuffer)
{
    kernel = makeKernel(*owner.context, vkk_image_generation_ipr(), sizeof(TonemappingParamsPlusGeneration), 2,
                        false);
}

// The caller's wait goes to the kernel itself here, unlike in the production programs. Nothing is
// copied to the host, so the result is found in finalImage.device.
void ImageGenerationIPR::execute(float multiplier, Tonemapping const& tm, bool wait)
{
    uint2 const r = images.regionSize;
    dispatch(*kernel, over1d(std::uint64_t(r.x) * r.y), generationParams(images, tm, multiplier), wait,
             images.finalImage, xyz);
}

// ---- QsiGenerateImage -------------------------------------------------------------------

bool QsiGenerateImage::create(uint2 size, vulkan::VulkanStagingBuffer<float> const& xyz,
                              vulkan::VulkanStagingBuffer<float> const& merged)
{
    // Lets create be called again for a new size: the old programs and buffers go before any new
    // ones are made.
    free();
    resolution = size;
    resolution2x2 = uint2{2 * size.x, 2 * size.y};
    regionBegin = uint2{0, 0};
    // The region starts as the whole film; setRegion narrows it later.
    regionEnd = regionSize = size;
    try {
        // The programs can be made before the buffers because their constructors only keep
        // references; the buffers are bound at dispatch.
        preDenoiser = std::make_unique<FinalImagePreDenoiserPRO>(*this, xyz, merged);
        postDenoiser = std::make_unique<FinalImagePostDenoiserPRO>(*this);
        generation = std::make_unique<FinalImageGenPRO>(*this, xyz, merged);
        interactive = std::make_unique<ImageGenerationIPR>(*this, xyz);
        // The largest buffer has 12 floats a pixel and its count is cast to 32 bits, so a film may
        // have at most 357,913,941 pixels. At 1920 x 1080 the counts are 6,220,800 and 24,883,200.
        std::uint64_t const pixels = std::uint64_t(size.x) * size.y;
        auto const flags = vulkan::kStagingFlags;
        bool ok = finalImage.create(*context, std::uint32_t(3 * pixels), flags) &&
                  denoise1x1.create(*context, std::uint32_t(3 * pixels), flags) &&
                  denoise2x2.create(*context, std::uint32_t(12 * pixels), flags);
        if (ok && !uniform.create(*context)) {
            logWarning("Failed to map buffer!");
            ok = false;
        }
        if (ok) {
            // Both halves are zeroed, so reading the image on either side before the first run
            // gives black and not leftover memory.
            std::memset(static_cast<void*>(finalImage.host.mapped), 0, bytesOf(finalImage));
            ok = finalImage.device.fillSlow(0.0f);
        }
        if (ok)
            return true;
    } catch (std::bad_alloc const&) {
        logWarning("Out of memory while making the final-image programs.");
    } catch (std::runtime_error const& e) {
        logWarning("%s", e.what());
    }
    // Reached when a buffer fails and after either caught exception. Dropping everything leaves
    // the program pointers null, which turns later execute calls into no-ops.
    free();
    return false;
}

// The programs go first because they refer to the buffers released after them. It may be called on
// an object that was never created or already freed; resolution and region keep their values.
void QsiGenerateImage::free() noexcept
{
    preDenoiser.reset();
    postDenoiser.reset();
    generation.reset();
    interactive.reset();
    finalImage.release();
    denoise1x1.release();
    denoise2x2.release();
    uniform.release();
}

// The region is half-open: (64, 32) to (192, 96) is 128 x 64 pixels. end must not be below begin
// in either component, as the unsigned difference would wrap, and nothing here clips it to the
// film.
void QsiGenerateImage::setRegion(uint2 begin, uint2 end) noexcept
{
    regionBegin = begin;
    regionEnd = end;
    regionSize = uint2{end.x - begin.x, end.y - begin.y};
}

// A null pointer keeps the weights of the previous call, or the zeros written when the uniform
// buffer was created. The memory is host-coherent, so no flush follows the copy.
void QsiGenerateImage::setWeights(float const* weights) noexcept
{
    if (uniform.mapped != nullptr && weights != nullptr)
        std::memcpy(static_cast<void*>(uniform.mapped), weights, kWeights * sizeof(float));
}

void QsiGenerateImage::deliver(Vector2d<float3, true>& image, bool wait)
{
    copyBuffer(*context, finalImage.device.buffer, finalImage.host.buffer, bytesOf(finalImage), wait);
    float const* host = finalImage.host.mapped;
    // The film's own image may be this very memory.
    if (host == nullptr || static_cast<void const*>(image.data) == static_cast<void const*>(host))
        return;
    // The target is written only if its size in bytes equals that of finalImage; an image of
    // another size is left untouched.
    std::uint64_t const bytes = std::uint64_t(image.width) * image.height * sizeof(float3);
    if (bytes != bytesOf(finalImage))
        return;
    std::memcpy(static_cast<void*>(image.data), host, bytes);
}

// Gives null if create has not succeeded, so the caller must check before reading.
float* QsiGenerateImage::executeFinalImagePreDenoiserPRO_1x1(Tonemapping const& tm, float multiplier, bool wait)
{
    return preDenoiser ? preDenoiser->execute1x1(tm, multiplier, wait) : nullptr;
}

float* QsiGenerateImage::executeFinalImagePreDenoiserPRO(Tonemapping const& tm, float multiplier, bool wait)
{
    return preDenoiser ? preDenoiser->execute2x2(tm, multiplier, wait) : nullptr;
}

// Pairs with executeFinalImagePreDenoiserPRO_1x1, since both work on denoise1x1; the calls without
// the suffix share denoise2x2 instead.
void QsiGenerateImage::executeFinalImagePostDenoiserPRO_1x1(Vector2d<float3, true>& image, float const* weights,
                                                            bool wait)
{
    if (postDenoiser)
        postDenoiser->execute1x1(image, weights, wait);
}

void QsiGenerateImage::executeFinalImagePostDenoiserPRO(Vector2d<float3, true>& image, float const* weights,
                                                        bool wait)
{
    if (postDenoiser)
        postDenoiser->execute2x2(image, weights, wait);
}

void QsiGenerateImage::executeFinalImageGenPRO_1x1(Vector2d<float3, true>& image, Tonemapping const& tm,
                                                   float multiplier, bool wait)
{
    if (generation)
        generation->execute1x1(image, tm, multiplier, wait);
}

void QsiGenerateImage::executeFinalImageGenPRO(Vector2d<float3, true>& image, float const* weights,
                                               Tonemapping const& tm, float multiplier, bool wait)
{
    if (generation)
        generation->execute2x2(image, weights, tm, multiplier, wait);
}

void QsiGenerateImage::executeImageGenerationIPR(float multiplier, Tonemapping const& tm, bool wait)
{
    if (interactive)
        interactive->execute(multiplier, tm, wait);
}

} // namespace tq::quelt::programVK
