#pragma once

// The camera a .blend file's scene looks through, the lens of each camera
// object, and which objects the scene renders. Blender keeps the camera as a
// pointer in the scene record, which Assimp's reader does not hand on; the
// file's own description of its records (its "DNA1" block) says where the
// pointer and the object's name lie, so this reads them without knowing any
// Blender version's layout.

#include <cstddef>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

// What the camera record of one camera object says of its lens: Assimp
// works the angle out of the film width alone, which files before Blender
// 2.61 do not carry, and then keeps a default angle of its own.
struct BlendCameraLens {
    std::string name;           // the object's name without Blender's "OB" prefix
    float lens = 0.0f;          // the focal length in millimetres; 0 when not read
    float sensorWidth = 0.0f;   // the film width in millimetres; 0 when the file has none
};

// Whether the scene renders one of its objects. Blender renders an object
// that lies on one of the layers the scene shows and whose render switch
// (the camera icon of the outliner) is on; Assimp's reader hands on every
// object of the scene, those on hidden layers too (an animator's controls,
// a spare copy), and says nothing of either.
struct BlendObjectShown {
    std::string name; // the object's name without Blender's "OB" prefix
    bool shown = true;
};

struct BlendSceneCamera {
    std::string name; // the camera object's name without Blender's "OB" prefix; empty when none was found
    std::string why;  // why none was found, for a file that names one but cannot be read to it
    std::vector<BlendCameraLens> lenses; // every camera object's, in file order
    // Every object of the scene, in the scene's order; empty when the file's
    // records give no layers (Blender 2.80 and later keep collections).
    std::vector<BlendObjectShown> objects;
};

// Reads the .blend file at path, plain or gzip-compressed as Blender 2.x
// writes it. A file of more than maxBytes (inflated) is not read.
BlendSceneCamera readBlendSceneCamera(std::string const& path);

// The bytes of a file larger than this are not searched for its camera.
inline constexpr std::size_t maxBlendBytes = std::size_t(1) << 30;

// The same over bytes already read (inflated).
BlendSceneCamera blendSceneCameraOf(std::string const& bytes);

} // namespace tq::quelt_sdk
