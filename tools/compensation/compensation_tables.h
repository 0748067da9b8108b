#pragma once

// The energy-compensation tables integrated over a (roughness, cosine) grid,
// and their encoding as the library's two resources. Every cell is
// integrated on its own with one fixed quadrature, so the bytes do not
// depend on how many threads share the cells.

#include <cstdint>
#include <string>
#include <vector>

namespace tq::quelt::compensation {

struct GeneratorOptions {
    // Roughness rows and cosine columns; the library reads 256.
    std::uint32_t bins = 256;
    // The quadrature: samplesPerAxis² candidate pairs per cell, a
    // Hammersley set of the unit square. It has a grid's count of points
    // but resolves each coordinate to one part in that count, so a
    // discontinuity along an axis (the critical angle seen head-on is a
    // line of constant u.x) is not aliased as a grid would alias it.
    std::uint32_t samplesPerAxis = 64;
    // 0: one per logical processor.
    std::uint32_t threads = 0;
};

inline constexpr std::uint32_t iorSlices = 16;

struct Tables {
    std::uint32_t bins = 0;
    // Per cell (row × bins + column): normalisation, cosine-use term,
    // uniform-use term.
    std::vector<float> conductor;
    // Per slice s: block 2s the entering terms, 2s + 1 the exiting ones,
    // bins² floats each.
    std::vector<float> dielectric;
};

// The relative index a slice's entries are integrated at: the geometric
// middle of the slice's band.
float sliceIor(std::uint32_t slice) noexcept;

Tables generateTables(GeneratorOptions const& options);

// One raw compressed block: '.', '1', '.', raw size, '.', packed size, '.'
// (sizes unsigned 64-bit little-endian), then the zlib stream. Empty when
// packing fails.
std::vector<unsigned char> encodeBlock(unsigned char const* bytes, std::uint64_t size);
// The conductor resource: one block of (a, b, c) float triples. Both
// resources are empty when packing fails.
std::vector<unsigned char> encodeConductors(Tables const& tables);
// The dielectric resource: 32 blocks of bins² floats.
std::vector<unsigned char> encodeDielectrics(Tables const& tables);

bool writeFile(std::string const& path, std::vector<unsigned char> const& bytes);

} // namespace tq::quelt::compensation
