#pragma once

// The three-channel companion of the float image: allocation and release.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt {

class ImageFloat3 {
public:
    // Uninitialised pixels; false, with the image empty, when they cannot be had.
    bool create(uint2 size) { return image.create(size); }
    // Releases owned storage (never a view) and leaves the image empty.
    void free() { image.free(); }

    Vector2d<float3, true> image;
};

} // namespace tq::quelt
