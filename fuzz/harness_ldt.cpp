// The EULUMDAT reader over one file's bytes, and the profile built from
// what it delivers. Whatever the bytes, the reader logs nothing, accepts
// exactly when it gives no error, and an accepted record is within the
// limits, matched by its counts, free of negative or infinite values, and
// holds one plane or the whole circle; the profile is refused and empty, or
// a table whose lookups stay in it.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/photometric_checks.h"

#include "engine/lights/emitter_ies.h"

#include <string>
#include <string_view>

namespace quelt_fuzz::ldt {

namespace {

constexpr char kName[] = "ldt";

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::string error;
    std::string warning;
    tq::quelt::LdtLightRecord light;
    bool const read = tq::quelt::parseLdt(text, error, warning, light);
    QUELT_FUZZ_CHECK(kName, log.errors() == 0 && log.warnings() == 0);
    QUELT_FUZZ_CHECK(kName, read == error.empty());
    if (!read)
        return 0;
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

    tq::quelt::IesLdt profile;
    std::string why;
    tq::quelt::IesLdt::Verdict const verdict = profile.takeLdt(light, why);
    QUELT_FUZZ_CHECK(kName, (verdict == tq::quelt::IesLdt::Verdict::malformed) == !why.empty());
    photometric::checkProfile(kName, profile, verdict);
    return 0;
}

} // namespace quelt_fuzz::ldt
