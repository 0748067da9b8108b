/*
 * Checks a photometric profile against the verdict it was given. A refused one must be empty; a
 * usable one has its table's shape checked first, then is sampled at ordinary and extreme angles.
 * Results are held to a bound taken from the table itself.
 */
#include "fuzz/photometric_checks.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelt_fuzz::photometric {

namespace {

using tq::quelt::IesLdt;
using tq::quelt::ProfileSymmetry;

// Angles inside, at the edges of and outside every table's range, and
// numbers no direction gives.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kProbes[] = {0.f,  1e-7f, 0.3f, 0.785398f, 1.5707963f, 2.2f, 3.1415927f, 3.1415929f, 4.712389f,
                             6.2831855f, 7.f, -1e-7f, -2.f, 1e30f, -kInf, kInf, kNaN};

} // namespace

bool valuesHold(std::vector<float> const& values)
{
    // NaN and the infinities fail the first test; an empty list passes.
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v >= 0.f; });
}

void checkProfile(char const* harness, IesLdt const& profile, IesLdt::Verdict verdict)
{
    if (verdict != IesLdt::Verdict::usable) {
        QUELT_FUZZ_CHECK(harness, !profile.hasTable());
        QUELT_FUZZ_CHECK(harness, profile.getEnergy(0.f, 0.f) == 0.f);
        return;
    }
    QUELT_FUZZ_CHECK(harness, profile.hasTable() && profile.symmetry != ProfileSymmetry::Unsupported);
    QUELT_FUZZ_CHECK(harness, profile.candela.size == std::uint64_t(profile.horizontalCount) * profile.verticalCount);
    QUELT_FUZZ_CHECK(harness, profile.verticalCount >= 2 && profile.verticalCount <= tq::quelt::photometricMaxAngles);
    QUELT_FUZZ_CHECK(harness, profile.horizontalCount <= tq::quelt::photometricMaxAngles);
    QUELT_FUZZ_CHECK(harness, profile.horizontalCount >= 2 || profile.symmetry == ProfileSymmetry::Rotational);
    QUELT_FUZZ_CHECK(harness, profile.candela.size <= tq::quelt::photometricMaxValues);
    QUELT_FUZZ_CHECK(harness, profile.verticalMax > profile.verticalMin);

    float largest = 0.f;
    for (float v : profile.candela)
        largest = std::max(largest, v);
    // Slack for rounding: a largest value of 1000 allows about 1000.01, while an all-zero table
    // allows only 0.
    float const bound = largest * (1.f + 1e-5f);
    for (float vertical : kProbes) {
        for (float horizontal : kProbes) {
            float const e = profile.getEnergy(vertical, horizontal);
            QUELT_FUZZ_CHECK(harness, std::isfinite(e) && e >= 0.f && e <= bound);
        }
    }
    // The upper vertical limit is exclusive: a lookup exactly there must give 0, whatever the last
    // row holds.
    QUELT_FUZZ_CHECK(harness, profile.getEnergy(profile.verticalMax, 0.f) == 0.f);
}

} // namespace quelt_fuzz::photometric
