#pragma once

// The shared cache through which image domes and textures load image files.
// Nothing is cached yet: each user reads its file itself.

namespace tq::quelt {

class ImageFileSystem {};

} // namespace tq::quelt
