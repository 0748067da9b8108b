#pragma once

// A draw of the engine's PCG32 generator below a bound, without bias: the
// outputs below 2^32 mod b, which would make the low results more likely,
// are drawn again.

#include "engine/images/rng.h"

#include <cstdint>

namespace tq::quelt {

// In [0, bound); 0 for a bound of 0, which has no value to give.
inline std::uint32_t drawBelow(Rng& rng, std::uint32_t bound) noexcept
{
    if (bound == 0)
        return 0;
    std::uint32_t const threshold = (0u - bound) % bound;
    for (;;) {
        std::uint32_t const r = rng.next();
        if (r >= threshold)
            return r % bound;
    }
}

} // namespace tq::quelt
