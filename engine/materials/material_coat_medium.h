#pragma once

// The constants of a coat's medium, prepared once per render for both
// standard materials (the path tracer's and the Atlas integrator's layered
// twin, which hold the same coat members): the absorption per bin of a
// constant transmittance, the scattering colour, albedo and anisotropy, and
// whether the medium absorbs and scatters at all.

#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_coat.h"
#include "engine/materials/material_math.h"

#include <algorithm>

namespace tq::quelt::coat {

// `opaqueBelow`: light crosses the coat twice, down to a substrate it
// cannot enter and back, so each crossing takes half the absorption.
template <class Coated>
void prepareMedium(Coated& m, bool opaqueBelow)
{
    constexpr double binShare = 1.0 / 256.0;
    m.hasMedium = m.hasScattering = false;
    m.anisotropy = 0.f;
    if (isConnected(m.transmittanceInput)) {
        // Evaluated at every hit.
        m.hasMedium = true;
    } else {
        math::Rgbad const c = m.transmittanceInput.asRgba(true, nullptr);
        Rgb colour{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
        if (m.mediumOpacity == mediumDisabled)
            return;
        if (m.mediumOpacity == mediumOpaque)
            colour = Rgb{0.f, 0.f, 0.f};
        else if (colour.r == 1.f && colour.g == 1.f && colour.b == 1.f && m.scatteringNode.isNull())
            return; // a clear medium
        m.hasMedium = true;
        UniformSpec256 spectrum;
        ColorConversion::ReflectanceToSpec256_1964(spectrum, colour);
        double sum = 0.0;
        for (unsigned i = 0; i < 256; ++i) {
            float sigma = absorptionOf(std::clamp(spectrum[i], 0.f, 1.f));
            if (opaqueBelow)
                sigma *= 0.5f;
            m.absorption[i] = sigma;
            sum += sigma;
        }
        m.meanAbsorption = static_cast<float>(sum * binShare);
    }
    if (m.scatteringNode.isNull())
        return;
    m.scatteringColorInput = inputOf(m.scatteringNode, "color");
    m.anisotropy = std::clamp(static_cast<float>(m.anisotropyInput.asReal(true, nullptr)), -1.f, 1.f);
    m.albedo = std::clamp(static_cast<float>(m.albedoInput.asReal(true, nullptr)), 0.f, 1.f);
    math::Rgbad const sc = m.scatteringColorInput.asRgba(true, nullptr);
    // A medium that inherits an absent surface is absent too.
    if (m.mediumOpacity == mediumInherit && !isConnected(m.surfaceOpacityInput) && m.surfaceOpacity == 0.f)
        return;
    if (!isConnected(m.albedoInput) && m.albedo == 0.f)
        return;
    m.hasScattering = true;
    if (!isConnected(m.scatteringColorInput)) {
        UniformSpec256 spectrum;
        ColorConversion::ReflectanceToSpec256_1964(
            spectrum, Rgb{static_cast<float>(sc[0]), static_cast<float>(sc[1]), static_cast<float>(sc[2])});
        for (unsigned i = 0; i < 256; ++i)
            m.scatteringColor[i] = std::clamp(spectrum[i], 0.f, 1.f);
    }
}

} // namespace tq::quelt::coat
