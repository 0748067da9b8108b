#pragma once

// The legacy film's buffers. So far only the denoiser's part: the two 8-bit
// guide images that old render-state files carry, and the filter calls.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class QsiBuffers {
public:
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

        // Guide images read from render-state files of version 6 and older;
        // the filter calls above do not use them.
        Vector2d<Rgb8, true> albedo;
        Vector2d<Rgb8, true> normal;
    };

    Denoiser denoiser;
};

} // namespace tq::quelt
