// The EULUMDAT reader over one file's bytes, and the profile built from
// what it delivers. Whatever the bytes, the reader logs nothing, accepts
// exactly when it gives no error, and an accepted record is within the
// limits, matched by its counts, free of negative or infinite values, and
// holds one plane or the whole circle; the profile is refused and empty, or
// a table whose lookups stay in it.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/photometric_checks.h"

namespace quelt_fuzz::ldt {

namespace {

constexpr char kName[] = "ldt";

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    using tq::quelt::LdtLightRecord;
    return photometric::fuzzProfile<LdtLightRecord>(
        kName, data, size, &tq::quelt::parseLdt, &tq::quelt::IesLdt::takeLdt, [](LdtLightRecord const& light) {
            QUELT_FUZZ_CHECK(kName, light.symmetry <= 4);
            QUELT_FUZZ_CHECK(kName, (light.planeCount == 1) == (light.symmetry == 1));
            QUELT_FUZZ_CHECK(kName, light.planeCount <= tq::quelt::photometricMaxAngles);
            QUELT_FUZZ_CHECK(kName, light.gammaCount >= 1 && light.gammaCount <= tq::quelt::photometricMaxAngles);
            QUELT_FUZZ_CHECK(kName, light.intensity.size() == uint64_t(light.planeCount) * light.gammaCount);
            QUELT_FUZZ_CHECK(kName, light.intensity.size() <= tq::quelt::photometricMaxValues);
            QUELT_FUZZ_CHECK(kName, light.gammaMin <= light.gammaMax);
            QUELT_FUZZ_CHECK(kName, photometric::valuesHold(light.intensity));
            // The closing plane at 360 degrees repeats C0.
            if (light.planeCount > 1) {
                uint64_t const last = uint64_t(light.planeCount - 1) * light.gammaCount;
                for (uint32_t i = 0; i < light.gammaCount; ++i)
                    QUELT_FUZZ_CHECK(kName, light.intensity[last + i] == light.intensity[i]);
            }
        });
}

} // namespace quelt_fuzz::ldt
