#pragma once

// Early requests for the memory a path reads far from where it was last
// touched. A path thread keeps about 150 paths in flight and visits each once
// a stage, so whatever a path reads in tables of the whole render (its
// wavelength set, its pixel's sums, a noise level's sub-pixel) has left the
// caches by the time the path needs it, and the stage waits on the load. A
// stage that knows those addresses a batch ahead asks for them first; the
// requests change no value, only when the lines arrive.
//
// Each helper is forced inline: the optimiser takes a function that only
// prefetches for one without effects, and drops a call to it unseen.

#include "engine/colour/spectral_conversion.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include <cstddef>

namespace tq::quelt::rireri::cpu::impl {

inline constexpr std::size_t kCacheLine = 64;

// Every line of `bytes` bytes from `p`, for reading.
[[gnu::always_inline]] inline void prefetchLines(void const* p, std::size_t bytes) noexcept
{
    auto const* c = static_cast<char const*>(p);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(c + offset);
    // A record that does not start on a line may end on one more.
    __builtin_prefetch(c + bytes - 1);
}

// A wavelength set: its reflectance weights are read at the first hit, its
// colour-matching weights by every contribution. The 8,192 sets take 3.4 MB
// and a pixel takes a set of its own for every eight samples.
[[gnu::always_inline]] inline void prefetchWavelengthSet(SpectralConversion::VectorizedData const* set) noexcept
{
    prefetchLines(set, sizeof(*set));
}

// Where a finished path adds its result: its pixel's sums and, after the
// first phase, one float of the noise-level image its sample was sent to
// (eight images of sub-pixels, 4 MB each at 512 × 512). A target not set is
// null or a stale address; a prefetch never faults on either.
[[gnu::always_inline]] inline void prefetchSampleTargets(EstimationWarp const& w) noexcept
{
    __builtin_prefetch(w.pixelTarget, 1);
    __builtin_prefetch(w.levelTarget, 1);
}

} // namespace tq::quelt::rireri::cpu::impl
