#pragma once

// The dithered conversion of image rows to 8-bit pixels that both films'
// 8-bit images use. It is generic over the error buffer (four float lanes
// per entry for the current film, three for the legacy one) and over the
// residual the two rows above a band leave when they prime the buffer.
//
// The buffer type provides Lanes lanes(x) (the errors of column x of the
// current row), addBelow(Lanes, x) (its share for the two rows below) and
// shift(); prime(dither, pixel, x) adds one priming pixel's residual.

#include "core/containers/quelt_arrays.h"

#include <cstdint>
#include <cstring>

namespace tq::quelt::dither {

using Lanes = float __attribute__((vector_size(16)));

// The largest float below 256 by ten steps of 2^-16: a limited value never
// truncates to 256.
inline constexpr float kScale = 256.0f - 10.0f / 65536.0f;

inline float channel(float3 const& p, int c)
{
    return c == 0 ? p.x : c == 1 ? p.y : p.z;
}

inline float channel(float4 const& p, int c)
{
    return c == 0 ? p.x : c == 1 ? p.y : c == 2 ? p.z : p.w;
}

// The three rows of errors a buffer keeps, `rowLength` = width + 4 entries
// each (two guard entries on either side; column x is entry x + 2): the
// current row and the two below it.
template <class Entry>
class ErrorRows {
public:
    // Zeroed rows for `w` pixels; false when they cannot be had.
    bool create(std::uint32_t w)
    {
        width = w;
        rowLength = w + 4;
        if (!errors.create(std::uint64_t(rowLength) * 3))
            return false;
        std::memset(static_cast<void*>(errors.data), 0, sizeof(Entry) * rowLength * 3);
        return true;
    }

    // Moves rows 1 and 2 up and zeroes row 2.
    void shift() noexcept
    {
        std::memmove(static_cast<void*>(errors.data), static_cast<void const*>(errors.data + rowLength),
                     sizeof(Entry) * rowLength * 2);
        std::memset(static_cast<void*>(errors.data + std::size_t(rowLength) * 2), 0, sizeof(Entry) * rowLength);
    }

    std::uint32_t width = 0;
    std::uint32_t rowLength = 0;
    Vector<Entry, true> errors;
};

// Each lane limited to [low, high]; a NaN becomes `low`. On x86 the two
// compare-and-select steps are single instructions with exactly these rules,
// which shortens the chain from one pixel's error to the next.
inline Lanes limit(Lanes v, Lanes low, Lanes high)
{
#if defined(__SSE__)
    return __builtin_ia32_minps(__builtin_ia32_maxps(v, low), high);
#else
    v = v > low ? v : low;
    return v < high ? v : high;
#endif
}

// Rows y0 .. y1 - 1 of `source` into `destination`, w pixels per row, with a
// zeroed buffer primed by the two rows above y0 (row 0 twice at the top).
template <bool HasAlpha, class Buffer, class Prime, class P>
void convertRows(Buffer& buffer, Prime prime, Vector2d<Rgba8, true>& destination, Vector2d<P, true> const& source,
                 std::uint32_t w, std::uint32_t y0, std::uint32_t y1)
{
    std::uint32_t const primeRows[2] = {y0 >= 2 ? y0 - 2 : 0, y0 >= 1 ? y0 - 1 : 0};
    for (std::uint32_t const row : primeRows) {
        P const* s = source.data + std::size_t(row) * source.width;
        for (std::uint32_t x = 0; x < w; ++x)
            prime(buffer, s[x], x);
        buffer.shift();
    }
    using Ints = std::int32_t __attribute__((vector_size(16)));
    constexpr float k = 1.0f / 48.0f;
    Lanes const zero{0.0f, 0.0f, 0.0f, 0.0f};
    Lanes const top{kScale, kScale, kScale, kScale};
    for (std::uint32_t y = y0; y < y1; ++y) {
        P const* s = source.data + std::size_t(y) * source.width;
        Rgba8* d = destination.data + std::size_t(y) * destination.width;
        // The current row's shares in flight: 5/48 of pixel x - 2 and 7/48 of
        // x - 1 for this pixel, 5/48 of x - 1 for the next.
        Lanes fiveForThis = zero;
        Lanes sevenForThis = zero;
        Lanes fiveForNext = zero;
        for (std::uint32_t x = 0; x < w; ++x) {
            // All four channels at once; an RGB source has 0 in its fourth
            // lane, whose error is never read back.
            Lanes const value{channel(s[x], 0), channel(s[x], 1), channel(s[x], 2),
                              HasAlpha ? channel(s[x], 3) : 0.0f};
            Lanes const err = (buffer.lanes(x) + fiveForThis) + sevenForThis;
            Lanes v = value * kScale + err;
            v = limit(v, zero, top);
            Ints const bytes = __builtin_convertvector(v, Ints);
            Lanes const residual = v - __builtin_convertvector(bytes, Lanes);
            buffer.addBelow(residual, x);
            fiveForThis = fiveForNext;
            sevenForThis = residual * (7.0f * k);
            fiveForNext = residual * (5.0f * k);
            d[x] = Rgba8{std::uint8_t(bytes[0]), std::uint8_t(bytes[1]), std::uint8_t(bytes[2]),
                         HasAlpha ? std::uint8_t(bytes[3]) : std::uint8_t(255)};
        }
        buffer.shift();
    }
}

} // namespace tq::quelt::dither
