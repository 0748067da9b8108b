#pragma once

// Text model files Assimp's readers cannot decode. A Wavefront OBJ or a
// Collada file saved as UTF-16 (with its byte-order mark, as Windows tools
// write "Unicode" text) reads in other programs; Assimp's OBJ reader finds
// no line in it and reports a model without meshes, its Collada reader calls
// the XML malformed. Either says nothing of the real cause.

#include "core/text/tq_string.h"

#include <string>

namespace tq::quelt_sdk {

// Why the file at the canonical path, of the extension its path was given
// with, cannot be read as text by Assimp; empty when it can, or when its
// format is not a text one this checks.
std::string textEncodingProblem(std::string const& canonical, String const& ext);

} // namespace tq::quelt_sdk
