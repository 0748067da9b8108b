#pragma once

// The name a misspelt one was most likely meant to be, for the readers'
// "did you mean" hints. Names are compared without regard to ASCII case, by
// the number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn one into the other.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <cstddef>

namespace tq::quelt_sdk::impl {

// The edit distance described above.
std::size_t nameDistance(String const& a, String const& b);

// The candidate nearest to the name, or an empty text when none is near
// enough to be a likely slip: at most one edit for names of up to five
// characters, two up to eight, three beyond. Of equally near candidates the
// first in the list wins; one that differs only in case is nearest of all,
// and one equal to the name itself is no hint.
String closestName(String const& name, StringVector const& candidates);

} // namespace tq::quelt_sdk::impl
