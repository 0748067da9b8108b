#pragma once

// A bound on the dashes an SVG document's strokes can make, read from its
// text before the rasteriser sees it. The rasteriser cuts a dashed stroke
// into every dash of it at once, on or off the bitmap, so 200 bytes (a path
// to 111,111,122 in a 24-unit view, dashed "1 2") asked for 940 MB.

#include <cstdint>
#include <string>
#include <string_view>

namespace tq::quelt_sdk::impl {

// The most dashes a document may be able to make.
inline constexpr double kMostSvgDashes = 1e7;

struct SvgDashBound {
    // An upper bound on the dashes the document's strokes can make: the
    // length of all its paths, taken from its numbers (each at most twice
    // the largest of them along each axis), over the shortest dash pattern
    // it states, times the drawings that <use> and marker elements can make
    // of each path. 0 when it states no dash pattern.
    double dashes = 0.0;
    // Why no bound can be read from the text; empty when one was.
    std::string unbounded;
};

// The bound of the document's text as its parsers read it (its references,
// entities and escapes spelled out).
SvgDashBound svgDashBound(std::string_view text);

// Why the document is not rasterised; empty when it may be.
std::string svgDashProblem(std::string_view text);

} // namespace tq::quelt_sdk::impl
