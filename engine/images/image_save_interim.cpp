// Image files cannot be written from the engine yet: the texture images that
// choose a format by extension and write through the image library are not
// built. Every write is refused with an error in the log.

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "engine/images/image_float.h"

namespace tq::quelt {

bool impl::saveRgb8Image(String const& path, Vector2d<Rgb8, true> const& /*pixels*/)
{
    logError("Cannot write the image file %s: image files cannot be written yet.", path.buf());
    return false;
}

} // namespace tq::quelt
