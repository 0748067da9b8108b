#pragma once

// The GPU film of the path tracer and the programs around it.
//
// SensorSamples owns the film buffers (pixel XYZ, pixel sample counts, eight
// luminance bins on the sub-pixel grid, the merged luminance), eight upload
// slots the solver writes finished samples into, and the programs that add
// a slot into the film, merge the bins with outliers filtered and fill
// unrendered pixels while the camera moves. QsiGenerateImage, owned by the
// film, turns the film into tone-mapped images: straight to the final image,
// or in two halves around the denoiser, at pixel or sub-pixel resolution,
// and the interactive display image.
//
// Every operation records the context's one command buffer, submits it to the
// compute queue and waits, so the host may rewrite a slot or read a result as
// soon as a call returns. Nothing here is reentrant: all of it runs on the
// solver's thread.

#include "core/containers/quelt_arrays.h"
#include "core/containers/quelt_small_types.h"
#include "engine/vulkan/kernel.h"
#include "engine/vulkan/vulkan_buffers.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tq::quelt {
class Tonemapping;
}

namespace tq::quelt::programVK {

class SensorSamples;
class QsiGenerateImage;

// A device-only buffer in the shape kernels bind (a descriptor type and a
// device half), for buffers the host never reads.
template <class T>
struct DeviceOnlyBuffer {
    std::uint32_t descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    vulkan::BufferDevice<T> device;
};

// The upload slots of a film, and the sub-pixel grid's largest side: sample
// coordinates travel as 16-bit halves of one word.
inline constexpr unsigned kUploadSlots = 8;
inline constexpr std::uint32_t kMaxSide2x2 = 65535;

class MergeIlluminances {
public:
    struct Params {
        uint2 sizeImage2x2;
        float value;
    };
    static_assert(sizeof(Params) == 12);

    explicit MergeIlluminances(SensorSamples& owner);
    void executeStagePrepare(float monGiniFactor);
    void executeStageFilterOutliers(std::uint32_t iterations);

    SensorSamples& samples;
    std::unique_ptr<vulkan::Kernel> prepare;
    std::unique_ptr<vulkan::Kernel> filterOutliers;
    // Built for the adaptive-noise estimate; nothing dispatches it yet.
    std::unique_ptr<vulkan::Kernel> adaptiveNoise;
};

class AddSamplesIPR {
public:
    struct Params {
        uint2 sizeImage1x1;
        std::uint32_t count;
        std::uint32_t pad;
    };
    static_assert(sizeof(Params) == 16);

    explicit AddSamplesIPR(SensorSamples& owner);
    void execute(std::uint32_t count, std::uint32_t slot);

    SensorSamples& samples;
    std::unique_ptr<vulkan::Kernel> kernel;
};

class AddSamplesProduction {
public:
    using Params = AddSamplesIPR::Params;

    // The float-atomic variant when the context's device has float atomics.
    explicit AddSamplesProduction(SensorSamples& owner);
    void execute(std::uint32_t count, std::uint32_t slot);

    SensorSamples& samples;
    std::unique_ptr<vulkan::Kernel> kernel;
};

// Both image-error kernels, built with the film; nothing produces their
// parameters yet, so nothing dispatches them.
class UpdateImageError {
public:
    explicit UpdateImageError(SensorSamples& owner);

    SensorSamples& samples;
    std::unique_ptr<vulkan::Kernel> oklab;
    std::unique_ptr<vulkan::Kernel> cam16;
};

class ImageReconstuctFiltered {
public:
    struct Params {
        uint2 sizeImage;
        uint2 sizeRegion;
        uint2 beginRegion;
        uint2 outRegion;
        std::uint32_t iteration;
    };
    static_assert(sizeof(Params) == 36);

    explicit ImageReconstuctFiltered(SensorSamples& owner);
    void execute(vulkan::VulkanStagingBuffer<float>& rgb, std::uint32_t iteration);

    SensorSamples& samples;
    std::unique_ptr<vulkan::Kernel> kernel;
};

class SensorSamples {
public:
    explicit SensorSamples(vulkan::VulkanContext const& context) noexcept : context(&context) {}
    SensorSamples(SensorSamples const&) = delete;
    SensorSamples& operator=(SensorSamples const&) = delete;
    ~SensorSamples() { free(); }

    // The programs and buffers of a film of resolution with upload slots of
    // capacity samples. False, with everything released, when the film's
    // sub-pixel grid is too large for the sample coordinates, a kernel or a
    // buffer cannot be made, or memory runs out.
    bool create(std::uint32_t capacity, uint2 resolution);
    void free() noexcept;
    // Zeroes the production film: bins, sample counts and XYZ, host and
    // device halves.
    void cleanBuffersPRO(bool unused);

    // Adds the first count records of the slot into the film; the host half
    // of the whole slot travels to the device first.
    void executeAddSamplesProduction(std::uint32_t count, std::uint32_t slot);
    void executeAddSamplesIPR(std::uint32_t count, std::uint32_t slot);
    // Merges the bins; a factor above 0 also writes the outlier measure.
    void executeMergeIlluminancesStagePrepare(float monGiniFactor, bool unused);
    // Filters the outliers the measure found; iterations counts production
    // iterations past the basic ones.
    void executeMergeIlluminancesStageFilterOutliers(std::uint32_t iterations, bool unused);
    // Fills the region's unrendered pixels of rgb's device half.
    void executeImageReconstructionFiltered(vulkan::VulkanStagingBuffer<float>& rgb, std::uint32_t iteration);

    bool failed = true;
    float4* samplesMapped[kUploadSlots] = {};
    // One bin byte a sample, in sample order.
    std::uint32_t* indexesMapped[kUploadSlots] = {};
    float* mergedMapped = nullptr;
    Vector<float, true> hostImage;
    vulkan::VulkanStagingBuffer<float> luminances[8];
    vulkan::VulkanStagingBuffer<std::uint32_t> numSamplesDone;
    // Per sub-pixel, the samples added into it: the merge splits a pixel's
    // mean over its sub-pixels by their own means.
    vulkan::VulkanStagingBuffer<std::uint32_t> numSamplesDone2x2;
    vulkan::VulkanStagingBuffer<float> xyz;
    vulkan::VulkanStagingBuffer<float4> samples[kUploadSlots];
    vulkan::VulkanStagingBuffer<std::uint32_t> indexes[kUploadSlots];
    vulkan::VulkanStagingBuffer<std::uint32_t> iterations;
    vulkan::VulkanStagingBuffer<float> merged;
    vulkan::VulkanStagingBuffer<float> outliers;
    // The merged luminance as it was before the outlier filter's dispatch:
    // the filter reads its neighbours from here while it rewrites merged.
    DeviceOnlyBuffer<float> mergedSnapshot;
    // Made and partly cleaned with the film; nothing reads them yet.
    vulkan::BufferDevice<float> deviceFloat[3];
    vulkan::BufferDevice<std::uint32_t> deviceUint;
    vulkan::BufferUniform uniform;
    std::unique_ptr<MergeIlluminances> mergeIlluminances;
    std::unique_ptr<AddSamplesIPR> addSamplesIPR;
    std::unique_ptr<AddSamplesProduction> addSamplesProduction;
    std::unique_ptr<UpdateImageError> updateImageError;
    std::unique_ptr<ImageReconstuctFiltered> imageReconstruction;
    uint2 resolution{0, 0};
    uint2 resolution2x2{0, 0};
    uint2 regionSize{0, 0};
    uint2 regionBegin{0, 0};
    uint2 regionEnd{0, 0};
    std::uint32_t capacity = 0;
    vulkan::VulkanContext const* context;

private:
    bool createBuffers();
};

// The tone-mapping head of the image kernels' parameter blocks.
struct TonemappingParams {
    struct {
        float exposureBias, burn;
    } reinhard;
    struct {
        float exposureBias, gamma;
    } falsecolor;
    struct {
        float exposureBias;
    } aces;
    struct {
        float A, B, C, D, E, F, exposureBias, invWhite;
    } filmicHable;
    std::uint32_t tmType;

    // The record of op's exact type; any other operator becomes the
    // identity (Reinhard with exposure 1 and burn 1).
    void set(Tonemapping const& op) noexcept;
};
static_assert(offsetof(TonemappingParams, falsecolor) == 8 && offsetof(TonemappingParams, aces) == 16 &&
              offsetof(TonemappingParams, filmicHable) == 20 && offsetof(TonemappingParams, tmType) == 52 &&
              sizeof(TonemappingParams) == 56);

// The generation and interactive kernels' block.
struct TonemappingParamsPlusGeneration {
    TonemappingParams tonemapping;
    uint2 resolution;
    uint2 regionSize;
    uint2 regionBegin;
    uint2 regionEnd;
    float multiplier;
};
static_assert(offsetof(TonemappingParamsPlusGeneration, resolution) == 56 &&
              offsetof(TonemappingParamsPlusGeneration, multiplier) == 88 &&
              sizeof(TonemappingParamsPlusGeneration) == 92);

class FinalImagePreDenoiserPRO {
public:
    struct Params {
        TonemappingParams tonemapping;
        uint2 resolution;
        float multiplier;
    };
    static_assert(offsetof(Params, resolution) == 56 && sizeof(Params) == 68);

    FinalImagePreDenoiserPRO(QsiGenerateImage& owner, vulkan::VulkanStagingBuffer<float> const& xyz,
                             vulkan::VulkanStagingBuffer<float> const& merged);
    float* execute1x1(Tonemapping const& tm, float multiplier, bool wait);
    float* execute2x2(Tonemapping const& tm, float multiplier, bool wait);

    QsiGenerateImage& images;
    vulkan::VulkanStagingBuffer<float> const& xyz;
    vulkan::VulkanStagingBuffer<float> const& merged;
    std::unique_ptr<vulkan::Kernel> kernel1x1;
    std::unique_ptr<vulkan::Kernel> kernel2x2;

private:
    float* execute(vulkan::Kernel& kernel, vulkan::VulkanStagingBuffer<float>& out, Tonemapping const& tm,
                   float multiplier, bool wait);
};

class FinalImagePostDenoiserPRO {
public:
    struct Params {
        uint2 resolution;
    };

    explicit FinalImagePostDenoiserPRO(QsiGenerateImage& owner);
    void execute1x1(Vector2d<float3, true>& image, float const* weights, bool wait);
    void execute2x2(Vector2d<float3, true>& image, float const* weights, bool wait);

    QsiGenerateImage& images;
    std::unique_ptr<vulkan::Kernel> kernel1x1;
    std::unique_ptr<vulkan::Kernel> kernel2x2;

private:
    void execute(vulkan::Kernel& kernel, vulkan::VulkanStagingBuffer<float>& denoised, Vector2d<float3, true>& image,
                 float const* weights, bool wait);
};

class FinalImageGenPRO {
public:
    FinalImageGenPRO(QsiGenerateImage& owner, vulkan::VulkanStagingBuffer<float> const& xyz,
                     vulkan::VulkanStagingBuffer<float> const& merged);
    void execute1x1(Vector2d<float3, true>& image, Tonemapping const& tm, float multiplier, bool wait);
    void execute2x2(Vector2d<float3, true>& image, float const* weights, Tonemapping const& tm, float multiplier,
                    bool wait);

    QsiGenerateImage& images;
    vulkan::VulkanStagingBuffer<float> const& xyz;
    vulkan::VulkanStagingBuffer<float> const& merged;
    std::unique_ptr<vulkan::Kernel> kernel2x2;
    std::unique_ptr<vulkan::Kernel> kernel1x1;
    // Built with the program; nothing has a per-pixel luminance to give it.
    std::unique_ptr<vulkan::Kernel> kernelIlluminances1x1;
};

class ImageGenerationIPR {
public:
    ImageGenerationIPR(QsiGenerateImage& owner, vulkan::VulkanStagingBuffer<float> const& xyz);
    void execute(float multiplier, Tonemapping const& tm, bool wait);

    QsiGenerateImage& images;
    vulkan::VulkanStagingBuffer<float> const& xyz;
    std::unique_ptr<vulkan::Kernel> kernel;
};

class QsiGenerateImage {
public:
    explicit QsiGenerateImage(vulkan::VulkanContext const& context) noexcept : context(&context) {}
    QsiGenerateImage(QsiGenerateImage const&) = delete;
    QsiGenerateImage& operator=(QsiGenerateImage const&) = delete;
    ~QsiGenerateImage() { free(); }

    // The programs and image buffers of a film of resolution reading the
    // film's XYZ and merged luminance, which must outlive them. False, with
    // everything released, when a kernel or buffer cannot be made or memory
    // runs out. finalImage reads zero after it.
    bool create(uint2 resolution, vulkan::VulkanStagingBuffer<float> const& xyz,
                vulkan::VulkanStagingBuffer<float> const& merged);
    void free() noexcept;
    // The region's first pixel and its exclusive end corner.
    void setRegion(uint2 begin, uint2 end) noexcept;

    // The tone-mapped, unclamped image the denoiser works on in place: the
    // host address of denoise1x1 (w x h x 3 floats) or denoise2x2
    // (2w x 2h x 3).
    float* executeFinalImagePreDenoiserPRO_1x1(Tonemapping const& tm, float multiplier, bool wait);
    float* executeFinalImagePreDenoiserPRO(Tonemapping const& tm, float multiplier, bool wait);
    // The denoised image, clamped (and at 2x2 filtered with the 16 weights,
    // row by row) into image.
    void executeFinalImagePostDenoiserPRO_1x1(Vector2d<float3, true>& image, float const* weights, bool wait);
    void executeFinalImagePostDenoiserPRO(Vector2d<float3, true>& image, float const* weights, bool wait);
    void executeFinalImageGenPRO_1x1(Vector2d<float3, true>& image, Tonemapping const& tm, float multiplier,
                                     bool wait);
    void executeFinalImageGenPRO(Vector2d<float3, true>& image, float const* weights, Tonemapping const& tm,
                                 float multiplier, bool wait);
    // The region of the interactive display image into finalImage's device
    // half; the film copies it to the host half when it reads it.
    void executeImageGenerationIPR(float multiplier, Tonemapping const& tm, bool wait);

    vulkan::VulkanStagingBuffer<float> finalImage;
    vulkan::VulkanStagingBuffer<float> denoise1x1;
    vulkan::VulkanStagingBuffer<float> denoise2x2;
    // The 4 x 4 weights of the sub-pixel filter.
    vulkan::BufferUniform uniform;
    std::unique_ptr<FinalImagePreDenoiserPRO> preDenoiser;
    std::unique_ptr<FinalImagePostDenoiserPRO> postDenoiser;
    std::unique_ptr<FinalImageGenPRO> generation;
    std::unique_ptr<ImageGenerationIPR> interactive;
    uint2 resolution{0, 0};
    uint2 resolution2x2{0, 0};
    uint2 regionSize{0, 0};
    uint2 regionBegin{0, 0};
    uint2 regionEnd{0, 0};
    vulkan::VulkanContext const* context;

    // Copies finalImage's device half to its host half and then into image,
    // unless image is that host half itself.
    void deliver(Vector2d<float3, true>& image, bool wait);
    // The 16 weights into the uniform buffer.
    void setWeights(float const* weights) noexcept;
};

} // namespace tq::quelt::programVK
