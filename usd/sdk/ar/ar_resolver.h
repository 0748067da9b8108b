#pragma once

// Asset resolution without search paths. An identifier is an asset path
// anchored to the layer that authored it: "./x", "../x" and bare relative
// paths to the anchor's directory (inside a package, to the directory within
// that package; a package's own root layer anchors to the package's top),
// absolute paths as they stand. Resolving an identifier finds the regular
// file it names, or the file entry inside its package, and gives "" when
// there is none.

#include <string>

namespace tq::usd {

class ArDefaultResolver {
public:
    // assetPath anchored to anchorAssetPath (the resolved path of the
    // authoring layer; empty anchors to the working directory), normalised.
    // A package-relative assetPath is anchored by its outermost package.
    std::string CreateIdentifier(std::string const& assetPath, std::string const& anchorAssetPath = {}) const;

    // The resolved path of an identifier (a relative one anchored to the
    // working directory): the normalised path of an existing regular file,
    // or of an existing file entry of a package ("/a/p.usdz[tex/a.png]");
    // "" otherwise.
    std::string Resolve(std::string const& assetPath) const;
};

// The process's resolver.
ArDefaultResolver& ArGetResolver();

// Why Resolve gave "" for the identifier, in words, for error messages.
std::string ArDescribeUnresolved(std::string const& identifier);

} // namespace tq::usd
