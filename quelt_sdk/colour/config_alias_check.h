#pragma once

// The aliases of a colour configuration's YAML, bounded before OpenColorIO
// reads it. An alias ("*name") stands for the node anchored earlier under
// that name ("&name"); the YAML parser shares that node, but OpenColorIO
// builds every use of it anew, so a kilobyte of groups of ten aliases each,
// seven deep, made ten million transforms and took gigabytes. An alias
// inside the node it stands for makes a node without end, which OpenColorIO
// descended until the stack overflowed.

#include <cstddef>
#include <string>
#include <string_view>

namespace tq::quelt_sdk {

// The text the aliases may make of a configuration: this many times its
// own size, and at least kAliasFreeBytes.
inline constexpr std::size_t kMostAliasExpansion = 4;
inline constexpr std::size_t kAliasFreeBytes = std::size_t(1) << 20;
// Alias and anchored-node pairs looked at before the check gives up: far
// beyond any configuration a person writes.
inline constexpr std::size_t kMostAliasVisits = 10'000'000;

// A configuration file is read at most this far: far beyond any real one.
inline constexpr std::size_t kMostConfigBytes = std::size_t(64) << 20;

// Why the configuration text is not handed to OpenColorIO; empty when it
// may be.
std::string configAliasProblem(std::string_view text);

// The same for the file at `path`, and for a file past kMostConfigBytes;
// empty for one that cannot be read, which OpenColorIO then reports.
std::string configFileProblem(std::string const& path);

} // namespace tq::quelt_sdk
