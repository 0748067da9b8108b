#pragma once

// The wavelength set the material benchmarks shade with: eight wavelengths
// 40 nm apart from 400 nm, a grey-green reflectance basis and white.

#include "engine/base/material_records.h"

#include <cstdint>

namespace bench {

inline void fillBenchWavelengths(tq::quelt::VectorizedData& spectral)
{
    for (int i = 0; i < 8; ++i) {
        spectral.wavelength[i] = 400.f + 40.f * float(i);
        spectral.index[i] = static_cast<std::uint32_t>(i * 32 + 16);
        spectral.reflectanceRed[i] = 0.3f;
        spectral.reflectanceGreen[i] = 0.4f;
        spectral.reflectanceBlue[i] = 0.3f;
        spectral.reflectanceWhite[i] = 1.f;
    }
}

} // namespace bench
