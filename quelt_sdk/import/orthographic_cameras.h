#pragma once

// The orthographic cameras of a model file. Assimp's Collada and FBX
// readers hand every camera on as a perspective one (Collada's "xmag"
// arrives as a field of view in degrees, FBX's projection type not at all),
// so the file itself is read for them.

#include <string>
#include <unordered_map>

namespace tq::quelt_sdk {

// By the name Assimp gives the camera (its node's name), the width of the
// view in the file's units across the image's wider side, as the exporters
// that write these files mean it. Empty for other formats and for a file
// without orthographic cameras or too large to read (more than maxBytes).
std::unordered_map<std::string, double> orthographicCameras(std::string const& path, std::string const& ext);

// The Collada part, over the file's text.
std::unordered_map<std::string, double> colladaOrthographicCameras(std::string const& text);

} // namespace tq::quelt_sdk
