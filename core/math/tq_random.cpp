#include "core/math/tq_random.h"

namespace tq {

// The reference PCG32 seeding: step once from 0, add the seed, step again.
PcgRng::PcgRng(unsigned long long stream, unsigned long long seed) noexcept
    : state(0), increment((uint64_t(stream) << 1) | 1u)
{
    uniformUInt();
    state += seed;
    uniformUInt();
}

PcgRng::PcgRng() noexcept : PcgRng(kDefaultStream, kDefaultSeed) {}

PcgRng::PcgRng(unsigned long long stream) noexcept : PcgRng(stream, kDefaultSeed) {}

} // namespace tq
