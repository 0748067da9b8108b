#pragma once

// What the two photometric harnesses check of a profile built from a
// record the readers accepted: it is refused and left empty, or it is a
// table whose counts match, within the readers' limits, whose every lookup
// is finite, not negative and no larger than the table's largest value.

#include "engine/lights/emitter_ies.h"

namespace quelt_fuzz::photometric {

void checkProfile(char const* harness, tq::quelt::IesLdt const& profile, tq::quelt::IesLdt::Verdict verdict);

// The values a reader delivered: finite and not negative.
bool valuesHold(std::vector<float> const& values);

} // namespace quelt_fuzz::photometric
