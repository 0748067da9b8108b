#pragma once

// The engine's PCG32 generator: 64-bit state, odd increment selecting the
// stream, 32-bit outputs by xorshift and a state-dependent rotation.

#include <cstdint>

namespace tq::quelt {

class Rng {
public:
    static constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;

    Rng() = default;
    Rng(std::uint64_t initialState, std::uint64_t sequence) { seed(initialState, sequence); }

    // Stream `sequence` started at `initialState`: state 0, one step, add the
    // initial state, one step.
    void seed(std::uint64_t initialState, std::uint64_t sequence)
    {
        increment = (sequence << 1u) | 1u;
        state = (initialState + increment) * kMultiplier + increment;
    }

    std::uint32_t next()
    {
        std::uint64_t const old = state;
        state = old * kMultiplier + increment;
        auto const xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        auto const rot = static_cast<std::uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((~rot + 1u) & 31u));
    }

    // Uniform in [0, 1). The top 128 outputs round up to 2^32 when converted
    // to float; they are held just below 1 so that the range stays open.
    float nextFloat()
    {
        float const u = static_cast<float>(next()) * 2.3283063e-10f;
        return u < 1.0f ? u : 0x1.fffffep-1f;
    }

    std::uint64_t state = 0x853c49e6748fea9bULL;
    std::uint64_t increment = 0xda3e39cb94b95bdbULL;
};

} // namespace tq::quelt
