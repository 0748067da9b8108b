#pragma once

// The name a misspelt one was most likely meant to be, for the command
// line's hints, judged as a scene file's are: names compared without regard
// to ASCII case, by the single-character insertions, deletions,
// substitutions and swaps of two neighbours that turn one into the other.

#include <string>
#include <vector>

namespace quelt_render {

// The candidate nearest to the name, or empty when none is near enough to
// be a likely slip: at most one edit for names of up to five characters,
// two up to eight, three beyond. Of equally near candidates the first
// wins; one equal to the name is no hint.
std::string nearestName(std::string const& name, std::vector<std::string> const& candidates);

// " (did you mean 'x'?)" for the nearest candidate; empty when there is none.
std::string didYouMean(std::string const& name, std::vector<std::string> const& candidates);

} // namespace quelt_render
