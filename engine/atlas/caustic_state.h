#pragma once

// How far a light path has gone through a caustic pattern: a chain of smooth
// scatterings ended by a rough one. Every branch carries one; the light-side
// tracing advances it per vertex and the caustic weights read it.

#include <cstdint>

namespace tq::quelt {

struct CausticState {
    // Values of `state`.
    enum : std::uint32_t {
        kStart = 0,
        kInsideChain = 1,
        // The chain ended in a rough scattering: a caustic path.
        kCaustic = 2,
        kNotCaustic = 3,
    };

    // Summed length of the chain's segments and of the one that leaves it.
    double distance = 0.0;
    // Fade of the chain by its entering and leaving smoothness.
    float weight = 0.f;
    // -1 when the chain ends, then times the smoothness of every later
    // scattering.
    float product = 0.f;
    std::uint32_t state = kStart;

    // Above this smoothness a scattering starts a chain; from the second a
    // chain goes on unfaded.
    static constexpr float kChainStart = 0.55f;
    static constexpr float kChainKeeps = 0.85f;
    static constexpr float kFadeScale = 3.3333333f;
    static constexpr float kFadeOffset = 1.8333334f;

    // The fade of a smoothness: 0 at kChainStart, 1 from kChainKeeps on,
    // linear between.
    static float fade(float s) noexcept
    {
        float const f = kFadeScale * s - kFadeOffset;
        return f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
    }

    // Takes the segment of length t that reached a scattering of
    // smoothness s into the state.
    void advance(double t, float s) noexcept
    {
        switch (state) {
        case kStart:
            if (s > kChainStart) {
                weight = fade(s);
                distance += t;
                state = kInsideChain;
            } else {
                state = kNotCaustic;
            }
            break;
        case kInsideChain:
            distance += t;
            if (s < kChainKeeps) {
                weight = float(double(weight) * (1.0 - double(fade(s))));
                product = -1.f;
                state = kCaustic;
            }
            break;
        case kCaustic:
            if (s >= 0.f)
                product *= s;
            break;
        default:
            break;
        }
    }
};

} // namespace tq::quelt
