#pragma once

// The image library's side of core/io/image_io.h: files, the process's colour
// configuration and colour processors through OpenImageIO. Built into the
// image module, and into the static archive beside the rest of the library.

#include "core/io/image_io.h"

namespace tq::imageio {

ImageIo& oiioImageIo();

} // namespace tq::imageio
