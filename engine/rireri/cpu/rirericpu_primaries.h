#pragma once

// The pieces of primary generation that need no scene: how a path thread
// takes its next range of the shared pixel counter, and the numbers a new
// camera path derives from its pixel.

#include "core/containers/quelt_arrays.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt::rireri::cpu {

struct PrimaryWarpState;

namespace impl {

// Takes the thread's next range of `counter` over [0, total): chunks of 1024
// near the end, an equal share of what remains per busy thread before, so
// that threads run out of work at about the same time. False, with the range
// left empty, when nothing is left.
bool takePrimaryRange(PrimaryWarpState& s, std::atomic<std::uint32_t>& counter, std::uint32_t total,
                      std::uint32_t busy) noexcept;

// The half-pixel word of a sample: low 16 bits x, high 16 bits y, each twice
// the pixel coordinate plus the half the film position falls in. First-phase
// samples fill a whole pixel, so their half bits stay 0.
inline std::uint32_t subPixelFirstPhase(uint2 pixel) noexcept
{
    return (pixel.y << 17) + (pixel.x % 32768u) * 2u;
}

inline std::uint32_t subPixelOf(uint2 pixel, float2 film) noexcept
{
    std::uint32_t const sx = film.x - static_cast<float>(pixel.x) >= 0.5f ? 1u : 0u;
    std::uint32_t const sy = film.y - static_cast<float>(pixel.y) >= 0.5f ? 1u : 0u;
    return ((2u * (pixel.y % 32768u) + sy) << 16) | (2u * (pixel.x % 32768u) + sx);
}

} // namespace impl

// The table index of a pixel's step-th wavelength set (one step per eight
// samples) under the pixel's scramble mask.
std::uint32_t wavelengthSetIndex(std::uint32_t step, std::uint32_t mask) noexcept;

} // namespace tq::quelt::rireri::cpu
