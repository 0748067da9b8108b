#pragma once

// The camera a .blend file's scene looks through. Blender keeps it as a
// pointer in the scene record, which Assimp's reader does not hand on; the
// file's own description of its records (its "DNA1" block) says where the
// pointer and the object's name lie, so this reads them without knowing any
// Blender version's layout.

#include <cstddef>
#include <string>

namespace tq::quelt_sdk {

struct BlendSceneCamera {
    std::string name; // the camera object's name without Blender's "OB" prefix; empty when none was found
    std::string why;  // why none was found, for a file that names one but cannot be read to it
};

// Reads the .blend file at path, plain or gzip-compressed as Blender 2.x
// writes it. A file of more than maxBytes (inflated) is not read.
BlendSceneCamera readBlendSceneCamera(std::string const& path);

// The bytes of a file larger than this are not searched for its camera.
inline constexpr std::size_t maxBlendBytes = std::size_t(1) << 30;

// The same over bytes already read (inflated).
BlendSceneCamera blendSceneCameraOf(std::string const& bytes);

} // namespace tq::quelt_sdk
