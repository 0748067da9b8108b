#pragma once

// The push-constant blocks of the embedded kernels as the host fills them.
// Offsets and sizes are part of the interface with the modules (their GLSL
// blocks give the same offsets explicitly), so each is checked here.
//
// Bindings, all in set 0 (2x2 = one value per sub-pixel, 1x1 = per pixel;
// rgb buffers hold three floats per element):
//   memory_zero_4bytes: 0 words to zero.
//   add_samples_ipr: 0 XYZ 1x1 (rgb); 1 sample records (float4).
//   add_samples_production (both): 0-7 luminance bins 2x2; 8 sample counts
//     1x1; 9 XYZ 1x1 (rgb); 10 sample records; 11 bin bytes (four a word).
//   merge_illuminances_prepare: 0 merged 2x2 (written); 1 outlier measure
//     2x2 (written); 2-9 bins; 10 sample counts.
//   merge_illuminances_filter_outliers: as prepare, merged read and written,
//     measure read; 11 a copy of merged taken before the dispatch.
//   merge_illuminances_for_adaptative_noise: 0 mean, 1 lower half, 2 upper
//     half 1x1 (written); 3-10 bins; 11 sample counts.
//   update_image_error_oklab, _cam16: 0 error (read and written); 1, 2 the
//     two rgb images.
//   image_reconstruction_filtered: 0 rgb 1x1 (read and written); 1 the pass
//     in which each pixel is rendered.

#include "core/containers/quelt_small_types.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {
struct SetupCam16;
}

namespace tq::quelt::vulkan {

// The packed-coordinate word of an interactive sample slot that holds no sample.
inline constexpr std::uint32_t kEmptySampleSlot = 0xFFFFFFFFu;
// A production bin byte of this or more means the slot holds no sample.
inline constexpr unsigned kLuminanceBins = 8;

struct KernelMemoryZeroParams {
    std::uint32_t lengthBuffer;
};
static_assert(sizeof(KernelMemoryZeroParams) == 4);

struct KernelAddSamplesIprParams {
    uint2 sizeImage1x1;
    std::uint32_t sizeSamples;
    std::uint32_t pad;
};
static_assert(offsetof(KernelAddSamplesIprParams, sizeSamples) == 8 && sizeof(KernelAddSamplesIprParams) == 16);

struct KernelAddSamplesProductionParams {
    uint2 sizeImage1x1;
    std::uint32_t sizeSamples;
    std::uint32_t pad;
};
static_assert(offsetof(KernelAddSamplesProductionParams, sizeSamples) == 8 &&
              sizeof(KernelAddSamplesProductionParams) == 16);

struct KernelMergePrepareParams {
    uint2 sizeImage2x2;
    // Above 0, the outlier measure is written; its value is not used otherwise.
    float monGiniFactor;
};
static_assert(offsetof(KernelMergePrepareParams, monGiniFactor) == 8 && sizeof(KernelMergePrepareParams) == 12);

struct KernelMergeFilterOutliersParams {
    uint2 sizeImage2x2;
    float nProductionIterationsExcludingBasic;
};
static_assert(offsetof(KernelMergeFilterOutliersParams, nProductionIterationsExcludingBasic) == 8 &&
              sizeof(KernelMergeFilterOutliersParams) == 12);

struct KernelMergeAdaptiveNoiseParams {
    uint2 sizeImage1x1;
    uint2 sizeImage2x2;
};
static_assert(offsetof(KernelMergeAdaptiveNoiseParams, sizeImage2x2) == 8 &&
              sizeof(KernelMergeAdaptiveNoiseParams) == 16);

struct KernelImageErrorOklabParams {
    uint2 sizeImage;
    std::uint32_t isErrorInitialized;
};
static_assert(offsetof(KernelImageErrorOklabParams, isErrorInitialized) == 8 &&
              sizeof(KernelImageErrorOklabParams) == 12);

// The CAM16 viewing-condition constants the error kernel reads: the derived
// ones of SetupCam16 without the white, the background and the adapting
// luminance they were derived from, padded to 16 floats.
struct KernelSetupCam16 {
    float F, FLquarticRoot, c, Nc;
    float dL, dM, dS;
    float FL, n, z, Nbb, Ncb, Aw;
    float pad14, pad15, pad16;
};
static_assert(sizeof(KernelSetupCam16) == 16 * sizeof(float) && offsetof(KernelSetupCam16, Aw) == 48);

KernelSetupCam16 kernelSetupCam16(SetupCam16 const& setup) noexcept;

struct KernelImageErrorCam16Params {
    KernelSetupCam16 setupCam16;
    uint2 sizeImage;
    std::uint32_t isErrorInitialized;
};
static_assert(offsetof(KernelImageErrorCam16Params, sizeImage) == 64 &&
              offsetof(KernelImageErrorCam16Params, isErrorInitialized) == 72 &&
              sizeof(KernelImageErrorCam16Params) == 76);

struct KernelImageReconstructionParams {
    uint2 sizeImage;
    uint2 sizeRegion;
    uint2 beginRegion;
    // One past the region's last pixel on each axis.
    uint2 outRegion;
    std::uint32_t iIteration;
};
static_assert(offsetof(KernelImageReconstructionParams, beginRegion) == 16 &&
              offsetof(KernelImageReconstructionParams, outRegion) == 24 &&
              offsetof(KernelImageReconstructionParams, iIteration) == 32 &&
              sizeof(KernelImageReconstructionParams) == 36);

} // namespace tq::quelt::vulkan
