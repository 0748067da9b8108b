#pragma once

// The path tracer's quasi-random point set: a 256-dimensional Halton sequence
// whose digits are scrambled by one random permutation per prime base, and
// the enumeration that gives each pixel its own subsequence of it.
//
// Dimension d uses the (d+1)-th prime as its base (2, 3, 5, ..., 1619).
// Radical inverses are read from precomputed tables that translate several
// digits at once; the tables of all odd bases share one block of 16-bit
// entries. Both objects are built once per solver and read by every path
// thread without locks.

#include "core/containers/quelt_small_types.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tq::quelt {

class Halton_sampler64 {
public:
    // Entries of the digit tables of the odd prime bases 3 to 1619.
    static constexpr std::size_t tableSize = 193329;
    static constexpr unsigned dimensions = 256;

    // Builds the permutations of bases 0 to 1619 from the seed and fills the
    // tables from them.
    void init_random(unsigned long long seed);
    // perms[b] is the permutation of base b; only the prime bases 3 to 1619
    // are read. Fills the pair tables too.
    void init_tables(std::vector<std::vector<unsigned short>> const& perms);

    // The scrambled radical inverse of `index` in the base of `dimension`, in
    // [0, 1); 0 beyond the last dimension. Dimensions 1 to 255 never exceed
    // 1 - 2^-23, so a float conversion never reaches 1.
    double sample(unsigned dimension, unsigned long long index) const noexcept;

    // sample(first, index) and sample(first + 1, index) into out[0] and
    // out[1]; beyond the last dimension both are 0. One call with both bases'
    // digits inlined: the two digit chains are independent, so they overlap
    // instead of waiting on one another, and a path draws its numbers mostly
    // in pairs and passes over others (draws a light that needs none would
    // take), so only the dimensions it reads are evaluated.
    void samplePair(unsigned first, unsigned long long index, double* out) const noexcept;

    // The same two values converted to floats, x from `first`: what a 2D
    // float draw takes. `first` must be below the last dimension (255), so
    // that both values are the sampler's own.
    float2 sampleFloat2(unsigned first, std::uint64_t index) const noexcept;

    // Where the table of a base starts (bases 3 to 1619; tests and tools).
    static std::size_t tableOffset(unsigned base) noexcept;

    // The dimensions whose single-digit tables also come as pair tables:
    // entry d0 + d1·b holds the two digits' permuted values in reverse order,
    // so one read does the work of two. Those of dimensions 8 to 23 (bases
    // 23 to 89) are read most often and still fit the caches.
    static constexpr unsigned firstPairedDimension = 8;
    static constexpr unsigned pairedDimensionsEnd = 24;
    static constexpr std::size_t pairTableSize = 55360;
    // Where the pair table of a base starts (bases 23 to 89; tests); past
    // the end for any other base.
    static std::size_t pairTableOffset(unsigned base) noexcept;

    std::array<std::uint16_t, tableSize> tables;
    // Derived from `tables` by init_tables.
    std::array<std::uint16_t, pairTableSize> pairTables;
};

class Halton_enum {
public:
    // For the full film size; a size below 2 takes no digits.
    Halton_enum(unsigned width, unsigned height) noexcept;

    // (x, y) with a·x + b·y = gcd(a, b).
    static std::pair<int, int> extended_euclid(int a, int b) noexcept;

    // The sequence index of sample `sampleNumber` of pixel (px, py): its
    // first two coordinates fall inside the pixel once scaled by the extents.
    std::uint64_t index(std::uint64_t sampleNumber, unsigned px, unsigned py) const noexcept
    {
        return std::uint64_t(increment) * sampleNumber + offset(px, py);
    }
    // The index of the pixel's sample 0; its later samples follow it every
    // `increment` indices. All the digit work of an index is here, so a
    // caller starting several samples of one pixel does it once.
    std::uint64_t offset(unsigned px, unsigned py) const noexcept;

    unsigned digits2 = 0;
    unsigned digits3 = 0;
    unsigned crtX = 0;
    unsigned crtY = 0;
    float extentX = 1.f;
    float extentY = 1.f;
    // 2^digits2 · 3^digits3: the index distance between two samples of one
    // pixel. Sizes for which it would reach 2^32 are refused before a solver
    // builds its enumeration.
    unsigned increment = 1;
};

// What every sample source of a solver points at: the enumeration for the
// film size, directly followed by the shared sampler.
struct HaltonData {
    HaltonData(unsigned width, unsigned height) noexcept : enumeration(width, height) {}

    Halton_enum enumeration;
    Halton_sampler64 sampler;
};

} // namespace tq::quelt
