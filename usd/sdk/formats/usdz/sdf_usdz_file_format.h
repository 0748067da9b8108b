#pragma once

// Packages (.usdz) as layers. A package is a zip archive whose first file is
// its root layer: opening the package opens that layer, and the package's
// other files (layers, textures, nested packages) are reached by
// package-relative paths ("/a/p.usdz[tex/a.png]"), read in place.

#include <string>

namespace tq::usd {

class SdfLayer;

class SdfUsdzFileFormat {
public:
    // Reads the root layer of the package at resolvedPath (a package file,
    // or a package inside one) into layer, by the reader of the root layer's
    // own extension; errors name the root layer as "pkg.usdz[root.usda]".
    static bool Read(SdfLayer* layer, std::string const& resolvedPath);
};

} // namespace tq::usd
