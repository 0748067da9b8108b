/*
 * Builds the table of wavelength sets from which a solver draws its eight wavelengths. Each set
 * starts from one number u in [0, 1], made by reversing the bits of a running counter, and places
 * one wavelength at that same relative position in every stratum. The bin under each wavelength
 * then selects the colour-matching and RGB basis weights copied into the set. The colour-matching
 * table must be filled beforehand, since its entries are copied as they are.
 */
#include "engine/colour/spectral_conversion.h"

#include "core/system/tq_logging.h"
#include "engine/colour/spectrum_tools.h"
#include "engine/colour/srgb_basis.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Swaps neighbouring bits, then pairs, nibbles, bytes and finally halves, so bit 0 ends up as bit
// 31. The inputs 1, 2 and 3 give 0x80000000, 0x40000000 and 0xC0000000, which become u of about
// 0.5, 0.25 and 0.75.
std::uint32_t reverseBits(std::uint32_t v) noexcept
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

} // namespace

bool SpectralConversion::ComputeVectorizedData_1964(Vector<VectorizedData, true>& table,
                                                    Vector<Xyz, true> const& spectrumToXyz, unsigned int seedOffset)
{
    if (spectrumToXyz.data == nullptr || spectrumToXyz.size != 256) {
        // Drops sets from an earlier call, so a caller that ignores the result does not go on with
        // stale ones.
        table.free();
        logError("Wavelength sets: the colour-matching table holds %llu entries instead of 256.",
                 static_cast<unsigned long long>(spectrumToXyz.data ? spectrumToXyz.size : 0));
        return false;
    }
    if (!table.create(kSetCount)) {
        logError("Wavelength sets: cannot allocate %u sets.", kSetCount);
        return false;
    }
    for (unsigned int i = 0; i < kSetCount; ++i) {
        VectorizedData& set = table[i];
        // The counter starts at 1 because 0 reverses to 0. It depends on the offset plus the set
        // number, so offset 8192 continues the sequence where offset 0 ended.
        std::uint32_t const v = seedOffset + 1u + i;
        // Divided by 2^32 - 1, not 2^32, so that the largest reversal gives 1.
        float const u = static_cast<float>(double(reverseBits(v)) / 4294967295.0);
        Array<unsigned int, 8> index;
        for (unsigned int k = 0; k < 8; ++k) {
            // All lanes share u, so neighbouring wavelengths lie 43.125 nm apart. With u = 0.5,
            // lane 0 is at 401.5625 nm in bin 15 and lane 1 at 444.6875 nm in bin 47.
            float const w = u + float(k);
            set.wavelength[k] = w * SpectrumTools::kStratumWidth + 380.0f;
            // 31.99998, not 32: u = 1 on the last lane still stays in bin 255.
            index[k] = static_cast<std::uint32_t>(w * 31.99998f);
            set.index[k] = index[k];
        }
        Array<Xyz, 8> cie;
        // The gather does no bounds check; it relies on the size test above and on indices that
        // stay within 0..255.
        SpectrumTools::GenerateDataSpecToXYZ(cie, spectrumToXyz, index);
        for (unsigned int k = 0; k < 8; ++k) {
            unsigned int const b = index[k];
            set.cieX[k] = cie[k].x;
            set.cieY[k] = cie[k].y;
            set.cieZ[k] = cie[k].z;
            set.reflectanceRed[k] = pWeightRedReflectanceSpectrumSRGB_1964[b];
            set.reflectanceGreen[k] = pWeightGreenReflectanceSpectrumSRGB_1964[b];
            set.reflectanceBlue[k] = pWeightBlueReflectanceSpectrumSRGB_1964[b];
            set.emissionRed[k] = pWeightRedSpectrumSRGB_1964[b];
            set.emissionGreen[k] = pWeightGreenSpectrumSRGB_1964[b];
            set.emissionBlue[k] = pWeightBlueSpectrumSRGB_1964[b];
            float const reflWhite = (set.reflectanceGreen[k] + set.reflectanceRed[k]) + set.reflectanceBlue[k];
            set.reflectanceWhite[k] = std::min(std::max(reflWhite, 0.0f), 1.0f);
            // Emission may exceed 1, so unlike the reflectance white this sum has no upper limit.
            float const emitWhite = (set.emissionGreen[k] + set.emissionRed[k]) + set.emissionBlue[k];
            set.emissionWhite[k] = std::max(emitWhite, 0.0f);
        }
    }
    return true;
}

} // namespace tq::quelt
