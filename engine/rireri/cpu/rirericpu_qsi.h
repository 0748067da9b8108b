#pragma once

// The path tracer's film. The path threads add their samples straight into
// the solver's images and the film's per-pixel counts (with the GPU film,
// into its batches too); beyond the shared film this one makes the count
// image and decides whether the denoiser runs, preparing its guide images
// when it does.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/film/qsi.h"
#include "engine/film/qsi_old.h"

namespace tq::quelt::rireri::cpu {

class Qsi : public qsi::Qsi {
public:
    // The film at `size` with the alpha mode, then the per-pixel count
    // image; false, without the count image, when the film cannot be made.
    // With a context the film is in its GPU mode and makes its images from
    // the GPU film's XYZ and merged luminance; without, on the processor.
    bool create(uint2 size, String alpha, vulkan::VulkanContext const* context = nullptr,
                vulkan::VulkanStagingBuffer<float> const* xyz = nullptr,
                vulkan::VulkanStagingBuffer<float> const* merged = nullptr);

    // The plain 1x1 path never denoises; the others denoise when the switch
    // is on, building the guide images first.
    bool onGenerateAlbedoAndNormalImages1x1() override;
    bool onGenerateAlbedoAndNormalImages2x2() override;
    bool onGenerateAlbedoAndNormalImages1x1_from2x2() override;

    QsiCamera camera; // the camera post-effects
    bool denoise = false;
    // The samples each sub-pixel took (2w x 2h), owned by the solver; the
    // sub-pixel guides divide by them. Null or of another size: each
    // sub-pixel is taken to hold a quarter of its pixel's samples.
    Vector2d<unsigned int, true> const* subPixelCounts = nullptr;

private:
    // True when the film kept no albedo and normal sums: the guide images
    // go, so that the denoiser runs without them.
    bool unguided();
};

} // namespace tq::quelt::rireri::cpu
