#pragma once

// The colour-space names of the built-in configuration of earlier releases
// (ACES2065-1, ACEScg, ACEScct, "Linear Rec.709 (sRGB)", "sRGB", "Rec709",
// "CIE-XYZ-D65" and "Non-Colour Data", with their aliases): scenes saved
// with it name them, so every built-in configuration still resolves them.
// Internal to the library.

#include <string>
#include <vector>

namespace tq::quelt_sdk::impl {

// A configuration as it is handed on: its text, and the colour spaces
// OpenColorIO lists of it (the active ones, in its order).
struct PreparedConfig {
    std::string text;
    std::vector<std::string> colorSpaces;
};

// The configuration `text` with every earlier name it does not resolve made
// an alias of its colour space that converts the same; one it has no such
// space for ("Rec709" in the CG configuration) becomes an inactive colour
// space of its own, so that neither its list nor its count changes. Edited
// as text, the rest left byte for byte: an editable copy of a configuration
// in OpenColorIO 2.1 has lost its default view transform, which display
// colour spaces convert through. The list is the published one's, read
// while the names are looked up: the edits leave it as it was, and reading
// the edited text again would parse the configuration a second time (a
// twentieth of the command-line host's start-up). Throws what OpenColorIO
// throws for a text that holds no configuration.
PreparedConfig withEarlierNames(std::string text);

// The earlier configuration's colour-space names, which a file name could
// hold and be found by.
std::vector<std::string> const& earlierColorSpaceNames();

// The earlier configuration's spelling of one of its colour-space names
// given in any ASCII case; empty for any other name.
std::string earlierColorSpace(std::string const& name);

// The one of `names` a file path holds as a whole word (not inside a longer
// run of ASCII letters and digits) ending furthest right, the longer of two
// ending there; compared ignoring ASCII case. Empty when it holds none.
std::string colorSpaceInPath(std::string const& path, std::vector<std::string> const& names);

} // namespace tq::quelt_sdk::impl
