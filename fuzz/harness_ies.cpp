// The IES LM-63 reader over one file's bytes, and the profile built from
// what it delivers. Whatever the bytes, the reader logs nothing, accepts
// exactly when it gives no error, and an accepted record is within the
// limits, matched by its counts and free of negative or infinite values;
// the profile is refused and empty, or a table whose lookups stay in it.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/photometric_checks.h"

namespace quelt_fuzz::ies {

namespace {

constexpr char kName[] = "ies";

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    using tq::quelt::IesLightRecord;
    return photometric::fuzzProfile<IesLightRecord>(
        kName, data, size, &tq::quelt::parseIes, &tq::quelt::IesLdt::takeIes, [](IesLightRecord const& light) {
            uint32_t const most = tq::quelt::photometricMaxAngles;
            QUELT_FUZZ_CHECK(kName, light.verticalCount >= 1 && light.verticalCount <= most);
            QUELT_FUZZ_CHECK(kName, light.horizontalCount >= 1 && light.horizontalCount <= most);
            QUELT_FUZZ_CHECK(kName, light.candela.size() == uint64_t(light.verticalCount) * light.horizontalCount);
            QUELT_FUZZ_CHECK(kName, light.candela.size() <= tq::quelt::photometricMaxValues);
            QUELT_FUZZ_CHECK(kName, light.verticalMin <= light.verticalMax);
            QUELT_FUZZ_CHECK(kName, light.horizontalMin <= light.horizontalMax);
            QUELT_FUZZ_CHECK(kName, photometric::valuesHold(light.candela));
        });
}

} // namespace quelt_fuzz::ies
