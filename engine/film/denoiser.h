#pragma once

// The film's denoiser: the guide images built from the half-precision albedo
// and normal sums, and the filter that removes the remaining sampling noise of
// an image in place, guided by them.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::qsi {

class Denoiser {
public:
    Denoiser() = delete;

    // Guide images at sub-pixel resolution: each sub-pixel's sums over the
    // samples that landed in it, albedo limited to [0, 1]. `sampleCounts`
    // counts a film pixel's samples, `subPixelCounts` (2w x 2h) each
    // sub-pixel's own: a pixel's samples do not fall a quarter in each. A
    // sub-pixel no sample landed in takes its pixel's mean; without
    // sub-pixel counts of that size each is taken to hold a quarter of its
    // pixel's samples.
    static void GenerateAlbedoAndNormalForDenoiser2x2(Vector2d<float3, true>& albedo, Vector2d<float3, true>& normal,
                                                      Vector2d<half3, true> const& albedoSums,
                                                      Vector2d<half3, true> const& normalSums,
                                                      Vector2d<unsigned int, true> const& sampleCounts,
                                                      Vector2d<unsigned int, true> const* subPixelCounts = nullptr);
    // Guide images at film resolution, packed in the first w x h elements:
    // each pixel's sums over all its samples, whichever sub-pixel they
    // landed in, over its sample count.
    static void GenerateAlbedoAndNormalForDenoiser1x1_from2x2(Vector2d<float3, true>& albedo,
                                                              Vector2d<float3, true>& normal,
                                                              Vector2d<half3, true> const& albedoSums,
                                                              Vector2d<half3, true> const& normalSums,
                                                              Vector2d<unsigned int, true> const& sampleCounts);

    // Denoise `image` in place, guided by `albedo` and `normal` (either may
    // be empty) whose first size.x x size.y pixels are read at the image's
    // row length; `size` is the extent of the content. The guides are
    // cleaned first, and where the image memory is shared with the denoiser
    // the cleaned guides stay in the caller's arrays. False when the
    // denoiser failed (the error is logged): a copied image is then as it
    // was, a shared one may hold part of the result.
    static bool Compute1x1(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                           Vector2d<float3, true> const& normal, uint2 size, bool hdr);
    static bool Compute2x2(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                           Vector2d<float3, true> const& normal, uint2 size, bool hdr);
};

} // namespace tq::quelt::qsi
