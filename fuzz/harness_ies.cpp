// The IES LM-63 reader over one file's bytes, and the profile built from
// what it delivers. Whatever the bytes, the reader logs nothing, accepts
// exactly when it gives no error, and an accepted record is within the
// limits, matched by its counts and free of negative or infinite values;
// the profile is refused and empty, or a table whose lookups stay in it.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/photometric_checks.h"

#include "engine/lights/emitter_ies.h"

#include <string>
#include <string_view>

namespace quelt_fuzz::ies {

namespace {

constexpr char kName[] = "ies";

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::string error;
    std::string warning;
    tq::quelt::IesLightRecord light;
    bool const read = tq::quelt::parseIes(text, error, warning, light);
    QUELT_FUZZ_CHECK(kName, log.errors() == 0 && log.warnings() == 0);
    QUELT_FUZZ_CHECK(kName, read == error.empty());
    if (!read)
        return 0;
    QUELT_FUZZ_CHECK(kName, light.verticalCount >= 1 && light.verticalCount <= tq::quelt::photometricMaxAngles);
    QUELT_FUZZ_CHECK(kName, light.horizontalCount >= 1 && light.horizontalCount <= tq::quelt::photometricMaxAngles);
    QUELT_FUZZ_CHECK(kName, light.candela.size() == uint64_t(light.verticalCount) * light.horizontalCount);
    QUELT_FUZZ_CHECK(kName, light.candela.size() <= tq::quelt::photometricMaxValues);
    QUELT_FUZZ_CHECK(kName, light.verticalMin <= light.verticalMax && light.horizontalMin <= light.horizontalMax);
    QUELT_FUZZ_CHECK(kName, photometric::valuesHold(light.candela));

    tq::quelt::IesLdt profile;
    std::string why;
    tq::quelt::IesLdt::Verdict const verdict = profile.takeIes(light, why);
    QUELT_FUZZ_CHECK(kName, (verdict == tq::quelt::IesLdt::Verdict::malformed) == !why.empty());
    photometric::checkProfile(kName, profile, verdict);
    return 0;
}

} // namespace quelt_fuzz::ies
