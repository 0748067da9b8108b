// Set-up, release and settings of the film.

#include "engine/film/qsi.h"

#include "engine/vulkan/programgenerateimage.h"

#include <cstring>
#include <new>

namespace tq::quelt::qsi {

namespace {

template <class T>
void zero(Vector2d<T, true>& image)
{
    // An image without data is skipped, so clear() works on a film that has no alpha or guides.
    // Widening the width to size_t keeps the byte count from wrapping at 32 bits.
    if (image.data != nullptr)
        std::memset(static_cast<void*>(image.data), 0, sizeof(T) * std::size_t(image.width) * image.height);
}

// A view of `memory` when both sides are non-zero; the image is released first
// either way, so an owned buffer it held is freed and never leaks.
void setView(Vector2d<float3, true>& image, float* memory, uint2 size)
{
    image.free();
    if (memory != nullptr && size.x != 0 && size.y != 0)
        image.borrow(reinterpret_cast<float3*>(memory), size);
}

} // namespace

Qsi::Qsi() = default;

Qsi::~Qsi()
{
    free();
    // free() leaves the sample counts alone, so the destructor has to release them itself.
    sampleCounts.free();
}

bool Qsi::create(uint2 resolution, String alphaModeText, vulkan::VulkanContext const* context,
                 vulkan::VulkanStagingBuffer<float> const* samplesA,
                 vulkan::VulkanStagingBuffer<float> const* samplesB)
{
    free();
    if (context != nullptr) {
        // The member owns the programs from here on. When a later step fails they stay until
        // free(), which both the next create() and the destructor call.
        program = new (std::nothrow) programVK::QsiGenerateImage(*context);
        if (program == nullptr)
            return false;
        if (samplesA == nullptr || samplesB == nullptr)
            return false;
        try {
            if (!program->create(resolution, *samplesA, *samplesB))
                return false;
        } catch (std::bad_alloc const&) {
            // Running out of memory becomes a plain false; other exceptions pass through to the
            // caller.
            return false;
        }
    }
    alphaMode = alphaModeText;
    uint2 const size2x2{resolution.x * 2, resolution.y * 2};
    // Doubling a side past 32 bits would wrap to a small, wrong buffer.
    if (resolution.x > 0x7FFFFFFFu || resolution.y > 0x7FFFFFFFu)
        return false;
    // In other modes alpha stays without data.
    if (alphaMode.compareNoCase(String("embedded")) == 0 || alphaMode.compareNoCase(String("separate")) == 0) {
        if (!alpha.create(resolution))
            return false;
    }
    if (guidesWanted && (!albedoSums.create(size2x2) || !normalSums.create(size2x2)))
        return false;
    if (program != nullptr) {
        // On a device both colour images borrow the programs' staging memory, so they must be let
        // go before the programs are.
        setView(image2x2, program->denoise2x2.host.mapped, size2x2);
        setView(image1x1, program->finalImage.host.mapped, resolution);
    } else if (!image2x2.create(size2x2) || !image1x1.create(resolution)) {
        return false;
    }
    if (!albedo2x2.create(size2x2) || !normal2x2.create(size2x2) || !imageOutput.create(resolution) ||
        !imageRgba8.create(resolution))
        return false;
    clear();
    // A NaN sharpness compares as equal and is kept.
    if (sharpness < 50.0f || sharpness > 50.0f) {
        // A film starts at 50 whatever was set before, so a caller's own value has to follow
        // create(). Skipping an equal value relies on filterReducing holding the kernel for the
        // current sharpness.
        sharpness = 50.0f;
        filterReducing.compute(50.0f);
    }
    return true;
}

bool Qsi::keepDenoiserGuides(bool keep)
{
    guidesWanted = keep;
    if (!keep) {
        albedoSums.free();
        normalSums.free();
        return true;
    }
    // Before the film is made, only the wish is kept.
    if (image1x1.width == 0 || image1x1.height == 0)
        return true;
    uint2 const size2x2{image1x1.width * 2, image1x1.height * 2};
    // A denoise asked of a film without sums went unguided and let the
    // guide images go too (see the path tracer's film).
    bool const guideImages = (albedo2x2.data != nullptr || albedo2x2.create(size2x2)) &&
                             (normal2x2.data != nullptr || normal2x2.create(size2x2));
    if (!guideImages)
        return false;
    // Returns before the zeroing below, so sums that exist already keep what was added to them.
    if (hasDenoiserGuides())
        return true;
    if (!albedoSums.create(size2x2) || !normalSums.create(size2x2)) {
        // Both sums or neither: hasDenoiserGuides() asks for the two together, so one alone would
        // just hold memory.
        albedoSums.free();
        normalSums.free();
        return false;
    }
    zero(albedoSums);
    zero(normalSums);
    return true;
}

void Qsi::releaseScratch()
{
    if (program == nullptr)
        image2x2.free();
}

void Qsi::free()
{
    // guidesWanted is not reset, so the next create() still follows the last wish.
    alphaMode = String();
    alpha.free();
    albedoSums.free();
    normalSums.free();
    normal2x2.free();
    image1x1.free();
    imageOutput.free();
    imageRgba8.free();
    image2x2.free();
    albedo2x2.free();
    // Comes after the images: image1x1 and image2x2 may be views of this memory and are dropped
    // first.
    if (program != nullptr) {
        program->free();
        delete program;
        program = nullptr;
    }
}

void Qsi::clear()
{
    zero(alpha);
    zero(sampleCounts);
    zero(albedoSums);
    zero(normalSums);
}

void Qsi::createThreads(unsigned int n)
{
    threads.create(n, false);
}

void Qsi::setRegionVK(uint2 first, uint2 end)
{
    if (program != nullptr)
        program->setRegion(first, end);
}

void Qsi::updateSharpness(float value)
{
    if (value < sharpness || value > sharpness) {
        sharpness = value;
        filterReducing.compute(value);
    }
}

void Qsi::setGrain(bool on, float averageRadius, float deviation, float chromaticity)
{
    if (on) {
        grainParameters.averageRadius = averageRadius;
        grainParameters.deviation = deviation;
        grainParameters.chromaticity = chromaticity;
    } else {
        // Radius 0 marks the grain as off; deviation and chromaticity keep their old values.
        grainParameters.averageRadius = 0.0f;
    }
}

void Qsi::setNoise(bool on, String type, float strength, float chromaticity)
{
    // Off is the starting point: a zero, negative or NaN strength or an unknown type name leaves
    // the type at 0.
    noiseParameters.type = 0;
    if (!on || !(strength > 0.0f))
        return;
    if (type == String("gaussian")) {
        noiseParameters.type = 1;
        // A strength of 0.8 becomes 0.05 here, and 0.15 for Poisson noise.
        noiseParameters.gaussianStrength = strength * 0.0625f;
    } else if (type == String("poisson")) {
        noiseParameters.type = 2;
        noiseParameters.poissonStrength = strength * 0.1875f;
    }
    noiseParameters.chromaticity = chromaticity;
}

bool Qsi::onGenerateAlbedoAndNormalImages1x1()
{
    return false;
}

bool Qsi::onGenerateAlbedoAndNormalImages2x2()
{
    return false;
}

bool Qsi::onGenerateAlbedoAndNormalImages1x1_from2x2()
{
    return false;
}

void Qsi::runRegionJob(uint2 origin, uint2 size, bool byRows, ThreadRegionPoolT<ThreadRegion>::Job job)
{
    // The shares must be set before run() starts the job, and the count returned here tells run()
    // how many workers take part.
    unsigned int const busy = threads.shareRegion(origin, size, byRows);
    threads.run(std::move(job), busy);
}

} // namespace tq::quelt::qsi
