#pragma once

// What the two photometric harnesses check of a profile built from a
// record the readers accepted: it is refused and left empty, or it is a
// table whose counts match, within the readers' limits, whose every lookup
// is finite, not negative and no larger than the table's largest value.

#include "fuzz/fuzz_support.h"

#include "engine/lights/emitter_ies.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt_fuzz::photometric {

void checkProfile(char const* harness, tq::quelt::IesLdt const& profile, tq::quelt::IesLdt::Verdict verdict);

// The values a reader delivered: finite and not negative.
bool valuesHold(std::vector<float> const& values);

// One input through a reader and into a profile: the reader logs nothing,
// accepts exactly when it gives no error, and what it accepts satisfies
// `holds`; the profile built from it is checked as above.
template <class Record, class Holds>
int fuzzProfile(char const* harness, uint8_t const* data, size_t size,
                bool (*parse)(std::string_view, std::string&, std::string&, Record&),
                tq::quelt::IesLdt::Verdict (tq::quelt::IesLdt::*take)(Record const&, std::string&), Holds holds)
{
    LogCount const log;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::string error;
    std::string warning;
    Record light;
    bool const read = parse(text, error, warning, light);
    QUELT_FUZZ_CHECK(harness, log.errors() == 0 && log.warnings() == 0);
    QUELT_FUZZ_CHECK(harness, read == error.empty());
    if (!read)
        return 0;
    holds(light);

    tq::quelt::IesLdt profile;
    std::string why;
    tq::quelt::IesLdt::Verdict const verdict = (profile.*take)(light, why);
    QUELT_FUZZ_CHECK(harness, (verdict == tq::quelt::IesLdt::Verdict::malformed) == !why.empty());
    checkProfile(harness, profile, verdict);
    return 0;
}

} // namespace quelt_fuzz::photometric
