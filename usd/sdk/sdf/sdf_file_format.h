#pragma once

// Which reader reads a layer, chosen by the extension of its (innermost)
// path, letters compared without regard to case: ".usda" text, ".usdc"
// crate, ".usdz" packages, and ".usd" by its first bytes ("PXR-USDC" is
// crate, anything else text). A recognised format without a reader (".abc")
// is refused with an error that says so.

#include <string>
#include <string_view>

namespace tq::usd {

class SdfLayer;

// Reads a whole layer file's bytes into layer; displayName names the file in
// errors. On failure the reader posts its error and the layer keeps what it
// had.
using SdfLayerBytesReader = bool (*)(SdfLayer* layer, std::string_view bytes, std::string const& displayName);
// Reads the layer at a resolved path into layer (a format that reads only
// what it needs of the file, as packages do).
using SdfLayerPathReader = bool (*)(SdfLayer* layer, std::string const& resolvedPath);

struct SdfFileFormatEntry {
    std::string_view extension;   // lower case, without the dot
    SdfLayerBytesReader readBytes; // one of the two, or neither for a refused format
    SdfLayerPathReader readPath;
    std::string_view refusal;     // the error of a format without a reader
};

// The format of an extension (lower case, without the dot); null for none.
SdfFileFormatEntry const* SdfFindFileFormat(std::string_view extension);
// Whether the path's extension names a format that layers are read from.
bool SdfIsLayerPath(std::string_view path);

// The layer at resolvedPath (a file, or a file inside a package) read into
// layer by the reader its extension chooses; an error naming the path is
// posted when it cannot be.
bool SdfReadLayerFile(SdfLayer* layer, std::string const& resolvedPath);
// A layer file's bytes read by the reader of extension (of the file they
// came from); errors name displayName.
bool SdfReadLayerBytes(SdfLayer* layer, std::string_view bytes, std::string_view extension,
                       std::string const& displayName);

} // namespace tq::usd
