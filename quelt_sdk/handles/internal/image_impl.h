#pragma once

// The record behind an Image handle: a size, a pixel region and two pixel
// pointers lent by whoever produced the image. It owns no pixels, so
// destroying it frees the record alone; the lender must keep the buffers alive
// while any handle may read them.

#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

class Image final : public RefCounted {
public:
    Image() = default;
    Image(std::uint64_t width, std::uint64_t height, math::RegionT<int> region, math::RgbaT<unsigned char>* rgba8,
          math::RgbT<float>* rgbf) noexcept
        : width(width), height(height), region(region), rgba8(rgba8), rgbf(rgbf)
    {
    }
    ~Image() override = default;

    // Written only by the constructors; read-only afterwards, so handles on
    // several threads may read them without a lock.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    math::RegionT<int> region{};
    math::RgbaT<unsigned char>* rgba8 = nullptr; // width x height pixels, borrowed
    math::RgbT<float>* rgbf = nullptr;           // borrowed
};

} // namespace tq::quelt_sdk::impl
