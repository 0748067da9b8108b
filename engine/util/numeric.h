#pragma once

// Small integer helpers of the engine.

#include <bit>

namespace tq::quelt {

struct Numeric {
    // The bit length of v: the position of its highest set bit plus one, 0 for
    // 0 (the growth rule of the engine vectors sizes by it).
    static constexpr unsigned int GetNumberOfSignificantBits(unsigned int v) noexcept
    {
        return static_cast<unsigned int>(std::bit_width(v));
    }
};

} // namespace tq::quelt
