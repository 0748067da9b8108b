#pragma once

// The legacy film's buffers: what a production render accumulates, what a
// render-state file keeps of it, the camera-effect planes, the denoiser's
// part and the output images.

#include "core/containers/quelt_arrays.h"
#include "engine/images/image_float.h"

#include <cstdint>

namespace tq::quelt {

class QsiBuffers {
public:
    // Sums every production sample adds to, and the work images of the
    // production image generation.
    class NewProduction {
    public:
        void free();

        // (W + 1) x (H + 1): a sample on the right or bottom edge lands in
        // the spare column or row.
        Vector2d<float3, true> xyzSums;
        // (2W + 1) x (2H + 1): X + Y + Z per sub-pixel.
        Vector2d<float, true> luminance2x2;
        Vector2d<float3, true> tileHdr2x2;
        Vector2d<float3, true> tileLdr2x2;
        Vector2d<float3, true> tile2x2;
    };

    // What outlives a release of the film: the counts, the runs that
    // contributed and the guide sums. Resized by their own create.
    class Production {
    public:
        Vector2d<unsigned int, true> sampleCounts;
        // Ascending run ids and the seconds each spent, in the same order.
        Vector<unsigned long long, true> hostIds;
        Vector<unsigned long long, true> hostSeconds;
        // 2W x 2H. Summed in float: half sums stop growing once a sub-pixel
        // has seen about two thousand samples, and the guides would fade.
        // The render-state file keeps them as binary16.
        Vector2d<float4, true> normalSums; // x, y, z and 1 per sample
        Vector2d<float3, true> albedoSums;
    };

    // The camera-effect planes, W x H or 2W x 2H with diffraction.
    class CameraEffects {
    public:
        void free();
        bool create(uint2 size);
        bool allocated() const { return !x.empty(); }

        ImageFloat x;
        ImageFloat y;
        ImageFloat z;
    };

    class Denoiser {
    public:
        // Denoise `image` in place at sub-pixel resolution with the float
        // guides (either may be empty, and is used as given: no cleaning
        // first); `size` is the extent of the content, rows are read at the
        // image's row length. False when the denoiser failed (logged).
        bool compute2x2(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                        Vector2d<float3, true> const& normal, uint2 size, bool hdr);
        // Denoise the whole packed `image` in place without guides.
        bool compute1x1(bool useGpu, Vector2d<float3, true>& image);

        // The two 8-bit guides at 2 res; false as soon as one cannot be had.
        bool create2x2(uint2 res);
        // Keeps the guides: a film that read them keeps them for its life.
        void free() {}

        // Guide images read from render-state files of version 6 and older;
        // the filter calls above do not use them.
        Vector2d<Rgb8, true> albedo;
        Vector2d<Rgb8, true> normal;
    };

    // Releases everything but the Production part and imageOutput, which the
    // next set-up resizes in place.
    void free();

    NewProduction newProduction;
    Production production;
    // The XYZ sums of a 1x1 film, with or without a one-pixel border.
    Vector2d<float3, true> xyz1x1;
    CameraEffects cameraEffects;
    Denoiser denoiser;
    Vector2d<float3, true> image1x1;
    Vector2d<float3, true> imageOutput;
    Vector2d<Rgba8, true> imageRgba8;
};

} // namespace tq::quelt
