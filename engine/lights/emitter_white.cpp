// The white every light unit is normalised against: the emission spectrum of
// RGB (1, 1, 1), its radiant integral and its luminous value. It never
// changes, so it is computed once.

#include "engine/base/emitter.h"

#include "engine/colour/colour_conversion.h"
#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"

namespace tq::quelt {

WhiteReference whiteEmissionReference()
{
    static WhiteReference const white = [] {
        UniformSpectrum spectrum;
        if (!spectrum.create(256, 380.0, 725.0))
            return WhiteReference{0.0, 0.0};
        ColorConversion::EmissiveRgbToUniformSpectrum_1964(spectrum, Rgb{1.f, 1.f, 1.f});
        return WhiteReference{spectrum.integrate(), double(SpectrumTools::RadiometricToPhotometric(spectrum))};
    }();
    return white;
}

} // namespace tq::quelt
