#pragma once

// Error diffusion for the 8-bit images: the quantisation error of each pixel
// is spread over its right neighbours and the two rows below with the
// Jarvis-Judice-Ninke weights, so a flat 0.5 becomes a mixture of 127 and 128
// whose mean is 0.5 and no banding appears in smooth gradients.

#include "core/containers/quelt_arrays.h"
#include "engine/film/dither_rows.h"

#include <cstdint>
#include <cstring>

namespace tq::quelt::qsi {

class Dithering : public dither::ErrorRows<float4> {
public:
    // Spreads the error `e` of the pixel in column x. Runs once per pixel of
    // every display image, so the four lanes go through the vector unit.
    void add(float4 e, std::uint32_t x) noexcept
    {
        float4* r0 = errors.data + x + 2;
        float4* r1 = r0 + rowLength;
        float4* r2 = r1 + rowLength;
        Lanes const v = load(&e);
        constexpr float k = 1.0f / 48.0f;
        Lanes const w1 = v * (1.0f * k);
        Lanes const w3 = v * (3.0f * k);
        Lanes const w5 = v * (5.0f * k);
        Lanes const w7 = v * (7.0f * k);
        accumulate(r0 + 1, w7);
        accumulate(r0 + 2, w5);
        accumulate(r1 - 2, w3);
        accumulate(r1 - 1, w5);
        accumulate(r1, w7);
        accumulate(r1 + 1, w5);
        accumulate(r1 + 2, w3);
        accumulate(r2 - 2, w1);
        accumulate(r2 - 1, w3);
        accumulate(r2, w5);
        accumulate(r2 + 1, w3);
        accumulate(r2 + 2, w1);
    }

    using Lanes = float __attribute__((vector_size(16)));

    // The part of add() that goes to the two rows below: a conversion that
    // carries the current row's share (7/48 to x + 1, 5/48 to x + 2) in
    // registers calls this instead, so that one pixel's error reaches the
    // next without a round trip through memory. Adding the carried shares in
    // the order add() would have stored them gives the same sums.
    void addBelow(Lanes v, std::uint32_t x) noexcept
    {
        float4* r1 = errors.data + x + 2 + rowLength;
        float4* r2 = r1 + rowLength;
        constexpr float k = 1.0f / 48.0f;
        Lanes const w1 = v * (1.0f * k);
        Lanes const w3 = v * (3.0f * k);
        Lanes const w5 = v * (5.0f * k);
        Lanes const w7 = v * (7.0f * k);
        accumulate(r1 - 2, w3);
        accumulate(r1 - 1, w5);
        accumulate(r1, w7);
        accumulate(r1 + 1, w5);
        accumulate(r1 + 2, w3);
        accumulate(r2 - 2, w1);
        accumulate(r2 - 1, w3);
        accumulate(r2, w5);
        accumulate(r2 + 1, w3);
        accumulate(r2 + 2, w1);
    }

    static Lanes load(float4 const* p) noexcept
    {
        Lanes v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    // The errors of column x of the current row, as lanes.
    Lanes lanes(std::uint32_t x) const noexcept { return load(errors.data + x + 2); }

    // The error accumulated for column x of the current row.
    float4 error(std::uint32_t x) const noexcept { return errors.data[x + 2]; }

private:
    static void accumulate(float4* p, Lanes v) noexcept
    {
        Lanes const sum = load(p) + v;
        std::memcpy(p, &sum, sizeof(sum));
    }
};

} // namespace tq::quelt::qsi
