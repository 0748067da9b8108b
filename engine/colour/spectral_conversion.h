#pragma once

// The spectral scheme of the renderer: every path carries eight wavelengths
// at once, one per stratum of 43.125 nm between 380 and 725 nm, and every
// radiance, reflectance or transmittance along it is a SpecF of one value per
// wavelength. A solver draws its wavelengths from a table of 8192
// precomputed sets that also hold, per wavelength, the RGB basis weights and
// the colour-matching weights, so that upsampling an RGB input and estimating
// XYZ are a few 4-wide multiply-adds.

#include "core/containers/quelt_arrays.h"

#include <cstdint>
#include <type_traits>

namespace tq::quelt {

// One value per wavelength of the path's set, lane k for wavelength k;
// processed as two groups of four lanes.
struct alignas(16) SpecF {
    float v[8];

    float& operator[](std::size_t k) noexcept { return v[k]; }
    float const& operator[](std::size_t k) const noexcept { return v[k]; }
};
static_assert(sizeof(SpecF) == 32 && alignof(SpecF) == 16 && std::is_trivially_copyable_v<SpecF>);

class SpectralConversion {
public:
    static constexpr unsigned int kSetCount = 8192;

    // One wavelength set, lane k = wavelength k (structure of arrays).
    struct alignas(32) VectorizedData {
        float wavelength[8];      // nm, one per stratum
        std::uint32_t index[8];   // bin 0..255 of the 256-entry tables
        float reflectanceRed[8];  // reflectance basis weights of the bin
        float reflectanceGreen[8];
        float reflectanceBlue[8];
        float reflectanceWhite[8]; // their sum in [0, 1]: RGB (1, 1, 1)
        float emissionRed[8];      // emission basis weights of the bin
        float emissionGreen[8];
        float emissionBlue[8];
        float emissionWhite[8]; // their sum, not below 0
        float cieX[8];          // colour-matching weights, stratum width and
        float cieY[8];          // normalisation included: the XYZ estimate of
        float cieZ[8];          // a SpecF s is sum over k of s[k] * cie[k]
    };

    // (Re)allocates `table` to 8192 sets and fills them from the 256-entry
    // colour-matching table. Set i takes u from the bit reversal of
    // seedOffset + 1 + i, so the sets' first wavelengths form a
    // low-discrepancy sequence over the first stratum. False (table empty,
    // logged) when the table cannot be allocated or the colour-matching table
    // is not 256 entries.
    static bool ComputeVectorizedData_1964(Vector<VectorizedData, true>& table, Vector<Xyz, true> const& spectrumToXyz,
                                           unsigned int seedOffset);
};

static_assert(sizeof(SpectralConversion::VectorizedData) == 416);
static_assert(alignof(SpectralConversion::VectorizedData) == 32);

} // namespace tq::quelt
