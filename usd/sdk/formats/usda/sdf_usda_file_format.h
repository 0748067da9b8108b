#pragma once

// The usda 1.0 text format, read into a layer. A text opens whole or not at
// all: on the first fault an error "<file>:<line>:<column>: <what>" is posted
// and the layer keeps what it had. Metadata the reader does not know is
// skipped with a warning (other programs write their own), but its value must
// still parse.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tq::usd {

class SdfLayer;

// Files and texts above this size are refused before they are read.
inline constexpr std::uint64_t kUsdaMaxFileSize = std::uint64_t(2) << 30;
// Prims, variants and values nest at most this deep.
inline constexpr std::size_t kUsdaMaxNesting = 256;

class SdfUsdaFileFormat {
public:
    // Reads the file at resolvedPath into layer. With metadataOnly, only the
    // header and the layer's metadata are read.
    static bool Read(SdfLayer* layer, std::string const& resolvedPath, bool metadataOnly = false);
    // Reads a text into layer; errors name the file "<string>".
    static bool ReadFromString(SdfLayer* layer, std::string const& text);
    // Reads a layer file's bytes (a file inside a package) into layer;
    // errors name the file displayName.
    static bool ReadFromBytes(SdfLayer* layer, std::string_view text, std::string const& displayName);
};

} // namespace tq::usd
