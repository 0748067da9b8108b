#pragma once

// PCG32 (PCG-XSH-RR: 64-bit state, 32-bit output) with a selectable stream.
// Sequences are reproducible: the same constructor arguments always give the
// same draws. A generator has no lock; each thread uses its own.

#include "core/tq_export.h"

#include <bit>
#include <cstdint>

namespace tq {

class TQ_API PcgRng {
public:
    static constexpr uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr uint64_t kDefaultStream = 0xDA3E39CB94B95BDBULL;
    static constexpr uint64_t kDefaultSeed = 0x853C49E6748FEA9BULL;

    // The default stream and seed.
    PcgRng() noexcept;
    // Stream first, seed second. The stream's top bit is lost (streams s and
    // s + 2^63 are the same).
    PcgRng(unsigned long long stream, unsigned long long seed) noexcept;
    // The given stream with the default seed.
    explicit PcgRng(unsigned long long stream) noexcept;

    // Uniform over all 2^32 values.
    uint32_t uniformUInt() noexcept
    {
        uint64_t const old = state;
        state = old * kMultiplier + increment;
        uint32_t const xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        uint32_t const rot = static_cast<uint32_t>(old >> 59);
        return (xorShifted >> rot) | (xorShifted << ((-rot) & 31));
    }

    // Uniform in [0, bound) without bias, by rejecting the draws below
    // 2^32 mod bound. A bound of 0 names an empty range: 0, and no draw.
    uint32_t uniformUInt(uint32_t bound) noexcept
    {
        if (bound == 0)
            return 0;
        uint32_t const threshold = (0u - bound) % bound;
        for (;;) {
            uint32_t const r = uniformUInt();
            if (r >= threshold)
                return r % bound;
        }
    }

    // Uniform in [0, 1); the largest draw gives 1 - 2^-52, never 1.
    double uniformDouble() noexcept
    {
        return static_cast<double>(uniformUInt()) * std::bit_cast<double>(uint64_t(0x3DF00000000FFFFFULL));
    }

    // Uniform in [0, 1); draws round to the nearest float first, and the
    // factor is the float just below 2^-32, so the largest result is
    // 1 - 2^-24, never 1.
    float uniformFloat() noexcept
    {
        return static_cast<float>(uniformUInt()) * std::bit_cast<float>(uint32_t(0x2F7FFFFFu));
    }

    uint64_t state;
    uint64_t increment; // always odd
};

} // namespace tq
