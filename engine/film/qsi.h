#pragma once

// The film of the path tracer: the per-pixel images in which the picture of a
// render pass is built, the settings that shape it (downsampling sharpness,
// film grain, sensor noise) and the machinery that produces it (a pool of
// region workers on the processor, or the compute programs on a device).
//
// The samples are summed elsewhere: by the device's sample programs into
// staging buffers (GPU mode) or by the solver into float images it passes in
// (CPU mode). The mode is fixed by create(): with a device context the
// colour images image2x2 and image1x1 are views of the programs' staging
// memory, without one they are host allocations. Each production-image
// operation returns at once in the other mode, so the solver may call both.
//
// Two resolutions: the film resolution (w, h) of the output, and the 2x2
// resolution (2w, 2h) where pixel (x, y) owns the sub-pixels (2x + i, 2y + j).
// Colour is tone-mapped per sub-pixel and reduced afterwards, so edges between
// very bright and dark areas are antialiased after tone mapping.
//
// Everything runs on the solver's thread; the pool's workers run only inside
// the image operations, which wait for them. The film has no lock.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/film/filter_reducing.h"
#include "engine/film/grain_filter.h"
#include "engine/film/image_noise.h"
#include "engine/threads/thread_pool.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cstdint>

namespace tq::quelt {

class Tonemapping;
class ImageFloat;
class ImageFloat3;

namespace vulkan {
class VulkanContext;
template <class T>
class VulkanStagingBuffer;
} // namespace vulkan

namespace programVK {
class QsiGenerateImage;
}

namespace qsi {

// How the 2x2 production image stores its tone-mapped sub-pixels.
enum EnumTonemappingMode : std::uint32_t {
    // As computed (negatives raised to 0): the reduction sees high dynamic range.
    kTonemappingUnclamped = 0,
    // Each component limited to at most 1 before the reduction.
    kTonemappingClamped = 1,
    // Clamped, with the antialiasing the unclamped image shows recovered.
    kTonemappingClampedRecovered = 2,
};

class Qsi {
public:
    Qsi();
    Qsi(Qsi const&) = delete;
    Qsi& operator=(Qsi const&) = delete;
    // Not virtual: the film is never deleted through a base pointer.
    ~Qsi();

    // Sets the film up for `resolution`: GPU mode with a context and the two
    // sample buffers of the solver's sample programs, CPU mode without. False
    // when an image or the device programs cannot be had; the film may then
    // be partly built and the caller frees it. Logs nothing.
    bool create(uint2 resolution, String alphaModeText, vulkan::VulkanContext const* context,
                vulkan::VulkanStagingBuffer<float> const* samplesA,
                vulkan::VulkanStagingBuffer<float> const* samplesB);
    // Releases the images and the device programs; pool and settings stay.
    void free();
    // Zeroes the sums: alpha, sample counts, albedo and normal.
    void clear();
    // (Re)creates the pool with n workers (0: one per logical processor).
    void createThreads(unsigned int n);
    // The device programs' region: first pixel and exclusive end corner.
    void setRegionVK(uint2 first, uint2 end);
    // Recomputes the downsampling kernel when the sharpness changed (a NaN
    // never compares unequal, so it never changes the kernel).
    void updateSharpness(float value);
    void setGrain(bool on, float averageRadius, float deviation, float chromaticity);
    void setNoise(bool on, String type, float strength, float chromaticity);

    // Adds a sample's albedo or shading normal to the half-precision sum of
    // a half-pixel; the path threads call these for their own pixels only.
    void addAlbedo(half3 value, ushort2 position) noexcept;
    void addNormal(half3 value, ushort2 position) noexcept;
    // Keeps the albedo and normal sums (zeroed when they are made anew) or
    // lets them go. A render that never denoises has no reader for them:
    // without them its paths add nothing there and the film is 12 MiB
    // smaller at 512². False when they could not be made.
    bool keepDenoiserGuides(bool keep);
    // On the processor image2x2 is scratch of each generation of a 2x2
    // image: it can go once the last image is made (12 MiB at 512²) and is
    // made again by the next one. A view of the GPU film stays.
    void releaseScratch();
    bool hasDenoiserGuides() const noexcept { return albedoSums.data != nullptr && normalSums.data != nullptr; }

    // Build the denoiser's guide images in albedo2x2 and normal2x2; true when
    // they did, which is also whether the final image is denoised. The film's
    // own answer is no.
    virtual bool onGenerateAlbedoAndNormalImages1x1();
    virtual bool onGenerateAlbedoAndNormalImages2x2();
    virtual bool onGenerateAlbedoAndNormalImages1x1_from2x2();

    // Interactive preview. On the device: the preview kernel over the
    // programs' region, then a copy of its result to the host side that
    // image1x1 views. On the processor: the region of `xyz` exposed,
    // tone-mapped and limited to [0, 1] into image1x1, then the 8-bit image.
    void generateImageFromIPR_GPU(bool unused, Tonemapping const& tonemapping, uint2 unusedA, uint2 unusedB,
                                  float exposure);
    void readImageFromIPR_GPU();
    void generateImageFromIPR_CPU(bool unused, String colorSpace, Tonemapping const& tonemapping,
                                  unsigned int unusedCount, ImageFloat3 const& xyz, uint2 origin, uint2 size,
                                  float exposure, bool unusedFlag);

    // Final production image into image1x1 (exposure, tone mapping, optional
    // denoising, reduction of the 2x2 image when `use1x1` is false).
    void generateImageFromPRO_GPU(bool denoiseOnGpu, Tonemapping const& tonemapping, uint2 unusedA, uint2 unusedB,
                                  float exposure, EnumTonemappingMode mode, bool use1x1);
    void generateImageFromPRO_CPU(bool denoiseOnGpu, Tonemapping const& tonemapping, ImageFloat3 const& xyz,
                                  ImageFloat const& luminance, uint2 origin, uint2 size, float exposure,
                                  EnumTonemappingMode mode, bool use1x1);
    // One worker's rows first.y .. end.y - 1 (columns first.x .. end.x - 1)
    // of image1x1 from image2x2; `origin` and `limit` bound the region whose
    // edges repeat their sub-pixels; `ldr` limits sub-pixels to at most 1.
    void reduceImageAfterTM(uint2 base, uint2 first, uint2 end, uint2 origin, uint2 limit, bool ldr);
    // Film grain, or else sensor noise, on image1x1 in place.
    void applyNoiseAndGrain();

    // The 8-bit display image imageRgba8 from image1x1 (the image pointer is
    // not read), converted into `colorSpace` first ("linear" when the display
    // transform is respected and switched off). Alpha 255, or for a beauty
    // pass with embedded alpha one minus the mean of the alpha sums.
    void generateImageRgba8(String colorSpace, Vector2d<float3, true> const* unused, bool respectDisplayTransform);
    void generateImageRgba8WithAlpha(quelt_sdk::Node pass, String colorSpace, Vector2d<float3, true> const* unused,
                                     bool respectDisplayTransform);
    // Dithered 8-bit conversions over the film's width and height on the
    // pool, one band of rows per worker; return when all are done.
    void fromImageRgbToRgba8(Vector2d<Rgba8, true>& destination, Vector2d<float3, true> const& source);
    void fromImageRgbaToRgba8(Vector2d<Rgba8, true>& destination, Vector2d<float4, true> const& source);
    void threadFromImageRgbToRgba8(ThreadRegion const& region, Vector2d<Rgba8, true>& destination,
                                   Vector2d<float3, true> const& source);
    void threadFromImageRgbaToRgba8(ThreadRegion const& region, Vector2d<Rgba8, true>& destination,
                                    Vector2d<float4, true> const& source);

    // Writes `rgb`, or image1x1 when it is null, to the image file at `path`
    // at `bits` per channel (adjusted to what the format stores) in
    // `colorSpace` (empty or "auto": the space the file name names, else the
    // format's default). True when the file was created, written and closed.
    bool saveImage(quelt_sdk::Node pass, String path, unsigned long long bits, String colorSpace,
                   Vector2d<float3, true> const* rgb);

    programVK::QsiGenerateImage* program = nullptr;
    String alphaMode;
    Vector2d<float, true> alpha;
    Vector2d<unsigned int, true> sampleCounts;
    Vector2d<half3, true> albedoSums;
    Vector2d<half3, true> normalSums;
    Vector2d<float3, true> image2x2;
    Vector2d<float3, true> albedo2x2;
    Vector2d<float3, true> normal2x2;
    Vector2d<float3, true> image1x1;
    Vector2d<float3, true> imageOutput;
    Vector2d<Rgba8, true> imageRgba8;
    GrainFilter grainFilter;
    GrainFilter::GuiParameters grainParameters;
    ImageNoise imageNoise;
    ImageNoise::GuiParameters noiseParameters;
    ThreadRegionPoolT<ThreadRegion> threads;
    FilterReducing filterReducing;
    float sharpness = -1.0f;
    bool const* displayTransformEnabled = nullptr;
    // Whether create() makes the albedo and normal sums (keepDenoiserGuides).
    bool guidesWanted = true;

private:
    // The dithered conversions over `size` (at most the sizes of both images).
    void convertOnPool(Vector2d<Rgba8, true>& destination, Vector2d<float3, true> const& source, uint2 size);
    void convertOnPool(Vector2d<Rgba8, true>& destination, Vector2d<float4, true> const& source, uint2 size);
    // Hands a region job to the pool (creating its workers when it has none)
    // and waits for it.
    void runRegionJob(uint2 origin, uint2 size, bool byRows, ThreadRegionPoolT<ThreadRegion>::Job job);
};

} // namespace qsi

} // namespace tq::quelt
