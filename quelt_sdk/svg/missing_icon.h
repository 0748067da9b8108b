#pragma once

// The icon shown for a node type that has none of its own and whose bases
// have no built-in one either: a grey question mark on a 288 x 288 canvas.

#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

inline constexpr char kMissingSvgIconText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
    "<svg width=\"288\" height=\"288\" viewBox=\"0 0 288.00 288.00\" version=\"1.1\"\n"
    "     xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\"\n"
    "     style=\"fill-rule:evenodd;clip-rule:evenodd;stroke-linejoin:round;stroke-miterlimit:2;\">\n"
    "    <g id=\"question-mark\">\n"
    "        <path fill=\"#B6B6B6\" stroke=\"none\"\n"
    "              d=\"M80,112 A64,48 0 0,1 208,112 C208,140 168,146 160,158 L160,173 L116,173 L116,150\n"
    "                 C116,128 164,124 164,112 A20,16 0 0,0 124,112 L80,112 Z\n"
    "                 M109.5,206 A26.5,18 0 1,0 162.5,206 A26.5,18 0 1,0 109.5,206 Z\"/>\n"
    "    </g>\n"
    "</svg>\n";

// Both hold kMissingSvgIconText; made when the library is loaded. The public
// node handle answers with the first when it refers to no node, the internal
// node with the second when neither its type nor its bases have an icon.
extern TQ_API String const s_missingSvgIcon;

namespace impl {
extern String const s_missingSvgIcon;
} // namespace impl

} // namespace tq::quelt_sdk
