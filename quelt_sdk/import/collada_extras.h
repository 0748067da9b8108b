#pragma once

// What a Collada file says that Assimp's reader does not hand on: which
// cameras are orthographic (their "xmag" arrives as a field of view in
// degrees), and the bind shape of each skinned geometry (folded into the
// bones' offsets, so the mesh's rest pose loses it).

#include <string>
#include <unordered_map>
#include <vector>

namespace tq::quelt_sdk {

struct ColladaExtras {
    // By the name Assimp gives the camera (its node's id or name), the
    // width of the view in the file's units across the image's wider side.
    std::unordered_map<std::string, double> orthographicCameras;
    // By the id of the geometry a <skin> binds (Assimp's name for its
    // mesh), the 16 values of its bind shape matrix, row by row.
    std::unordered_map<std::string, std::vector<double>> bindShapes;
};

// Reads the file's text; empty when it cannot be read or is larger than
// 1 GiB (Assimp would not get that far either).
std::string readColladaText(std::string const& path);

ColladaExtras colladaExtras(std::string const& text);

} // namespace tq::quelt_sdk
