#pragma once

// Where a material's texture file is, for the file texture of an imported
// plastic. A relative path is sought beside the model and in its texture
// folders only, never in the working directory, and only a regular file with
// an image extension the file texture reads counts: a shared model must not
// pull an arbitrary file of the machine into a scene or a scene archive.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

// The canonical path of the texture the material names (as read from the
// model): the name itself when it is absolute, then its file name (and, for
// a relative name, the name with its folders) in dir, dir/textures,
// dir/../textures and dir/res; Blender's "//" prefix counts as relative.
// Empty, with the warning "Failed to find texture: %s", when there is none.
String findTexture(String asRead, String dir);

} // namespace tq::quelt_sdk
