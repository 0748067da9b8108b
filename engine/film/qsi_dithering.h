#pragma once

// The legacy film's error buffer for its 8-bit images: the same
// Jarvis-Judice-Ninke spreading as the current film's, on three channels
// (the legacy images have no alpha).

#include "core/containers/quelt_arrays.h"
#include "engine/film/dither_rows.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tq::quelt {

class QsiDithering : public dither::ErrorRows<Rgb> {
public:
    // Spreads the error `e` of the pixel in column x: 7/48 and 5/48 to the
    // right, 3 5 7 5 3 /48 on the next row and 1 3 5 3 1 /48 on the one after.
    void add(Rgb e, std::uint32_t x) noexcept
    {
        spread(Rgb{e.r * (7.0f / 48.0f), e.g * (7.0f / 48.0f), e.b * (7.0f / 48.0f)}, entry(0, x + 3));
        spread(Rgb{e.r * (5.0f / 48.0f), e.g * (5.0f / 48.0f), e.b * (5.0f / 48.0f)}, entry(0, x + 4));
        addBelow(dither::Lanes{e.r, e.g, e.b, 0.0f}, x);
    }

    // The residual a priming pixel leaves: its value less its byte, the byte
    // taken in its low eight bits as the legacy conversion always did.
    // Infinite or NaN values leave none.
    static float primingResidual(float v) noexcept
    {
        float const scaled = v * 255.0f;
        if (!std::isfinite(scaled))
            return 0.0f;
        auto const q = static_cast<long long>(std::trunc(scaled)) & 0xFF;
        return float(double(v) - double(q) * (1.0 / 255.0));
    }

    // The part of add() for the two rows below (see dither_rows.h).
    void addBelow(dither::Lanes v, std::uint32_t x) noexcept
    {
        static constexpr float kBelow[2][5] = {{3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint32_t i = 0; i < 5; ++i) {
                float const w = kBelow[r][i] * (1.0f / 48.0f);
                spread(Rgb{v[0] * w, v[1] * w, v[2] * w}, entry(r + 1, x + i));
            }
    }

    // The errors of column x of the current row; the fourth lane is 0.
    dither::Lanes lanes(std::uint32_t x) const noexcept
    {
        Rgb const& e = errors.data[x + 2];
        return dither::Lanes{e.r, e.g, e.b, 0.0f};
    }

private:
    // Entry e of row r: column x is entry x + 2, after two guard entries.
    Rgb& entry(std::uint32_t r, std::uint32_t e) noexcept { return errors.data[r * rowLength + e]; }

    static void spread(Rgb v, Rgb& to) noexcept
    {
        to.r += v.r;
        to.g += v.g;
        to.b += v.b;
    }
};

} // namespace tq::quelt
