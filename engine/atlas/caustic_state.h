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
};

} // namespace tq::quelt
