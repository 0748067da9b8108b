#pragma once

// An SVG document's text spelled out as its parsers read it, for the checks
// made before the rasteriser sees it. A check that reads the raw text is
// blind to what the XML and CSS parsers decode: "&#49;" is a 1 to them, an
// entity may stand for a whole attribute, and "dash\61rray" names the same
// property as "dasharray".

#include <cstddef>
#include <string>
#include <string_view>

namespace tq::quelt_sdk::impl {

// The most the decoded text may grow to: far beyond any icon, and small
// enough that a document of nested entities ("billion laughs") is refused
// before it is expanded in memory, here or in the XML parser.
inline constexpr std::size_t kMostDecodedSvgBytes = std::size_t(4) << 20;
// Entities standing for entities are followed this deep.
inline constexpr int kMostSvgEntityDepth = 16;

struct DecodedSvg {
    // The text with its character references, predefined entities, own
    // (internal) entities and CSS escapes replaced by what they stand for
    // (a character past ASCII by one byte that is no ASCII), in ASCII lower
    // case (CSS names are case-insensitive).
    std::string text;
    // Why no such text could be made; empty when it was.
    std::string problem;
};

DecodedSvg decodeSvgText(std::string_view text);

} // namespace tq::quelt_sdk::impl
