#pragma once

// Error diffusion for the 8-bit images: the quantisation error of each pixel
// is spread over its right neighbours and the two rows below with the
// Jarvis-Judice-Ninke weights, so a flat 0.5 becomes a mixture of 127 and 128
// whose mean is 0.5 and no banding appears in smooth gradients.

#include "core/containers/quelt_arrays.h"

#include <cstdint>
#include <cstring>

namespace tq::quelt::qsi {

class Dithering {
public:
    // A zeroed buffer for rows of `width` pixels; false when it cannot be had.
    bool create(std::uint32_t w)
    {
        width = w;
        rowLength = w + 4;
        if (!errors.create(std::uint64_t(rowLength) * 3))
            return false;
        std::memset(static_cast<void*>(errors.data), 0, sizeof(float4) * rowLength * 3);
        return true;
    }

    // Spreads the error `e` of the pixel in column x.
    void add(float4 e, std::uint32_t x) noexcept
    {
        float4* r0 = errors.data + x + 2;
        float4* r1 = r0 + rowLength;
        float4* r2 = r1 + rowLength;
        constexpr float k = 1.0f / 48.0f;
        addScaled(r0[1], e, 7.0f * k);
        addScaled(r0[2], e, 5.0f * k);
        addScaled(r1[-2], e, 3.0f * k);
        addScaled(r1[-1], e, 5.0f * k);
        addScaled(r1[0], e, 7.0f * k);
        addScaled(r1[1], e, 5.0f * k);
        addScaled(r1[2], e, 3.0f * k);
        addScaled(r2[-2], e, 1.0f * k);
        addScaled(r2[-1], e, 3.0f * k);
        addScaled(r2[0], e, 5.0f * k);
        addScaled(r2[1], e, 3.0f * k);
        addScaled(r2[2], e, 1.0f * k);
    }

    // The error accumulated for column x of the current row.
    float4 error(std::uint32_t x) const noexcept { return errors.data[x + 2]; }

    // Moves rows 1 and 2 up and zeroes row 2.
    void shift() noexcept
    {
        std::memmove(static_cast<void*>(errors.data), static_cast<void const*>(errors.data + rowLength),
                     sizeof(float4) * rowLength * 2);
        std::memset(static_cast<void*>(errors.data + std::size_t(rowLength) * 2), 0, sizeof(float4) * rowLength);
    }

    std::uint32_t width = 0;
    std::uint32_t rowLength = 0;
    Vector<float4, true> errors;

private:
    static void addScaled(float4& to, float4 e, float weight) noexcept
    {
        to.x += e.x * weight;
        to.y += e.y * weight;
        to.z += e.z * weight;
        to.w += e.w * weight;
    }
};

} // namespace tq::quelt::qsi
