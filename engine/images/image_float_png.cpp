/*
 * Converts a float image to 8-bit grey and passes it to the image writer under a plain path or one
 * inside the user directory. The path is settled first, so a missing user directory ends the call
 * before any pixels are allocated.
 */
#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "engine/images/image_float.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

bool impl::toGreyRgb8(ImageFloat const& image, float scale, Vector2d<Rgb8, true>& out)
{
    if (!out.create(image.size()))
        return false;
    std::uint64_t const n = image.pixelCount();
    for (std::uint64_t i = 0; i < n; ++i) {
        float const v = image.image.data[i] * scale;
        // NaN reads as 0 rather than an undefined conversion.
        float const limited = v > 0.0f ? std::min(v, 255.0f) : 0.0f;
        // The cast drops the fraction: 0.999 at scale 255 is 254.745 and is stored as 254.
        auto const c = static_cast<std::uint8_t>(limited);
        out.data[i] = {c, c, c};
    }
    return true;
}

void ImageFloat::savePNG(String const& name, float scale, bool inUserDirectory) const
{
    String path = name;
    if (inUserDirectory) {
        String userDir;
        if (!fs::getQueltUserDir(userDir, false))
            return;
        path = userDir + "//debug_images//" + name;
    }
    Vector2d<Rgb8, true> pixels;
    if (!impl::toGreyRgb8(*this, scale, pixels)) {
        logError("Cannot allocate the image to write %s.", path.buf());
        return;
    }
    // The outcome is dropped here, so callers cannot learn whether a file was written.
    impl::saveRgb8Image(path, pixels);
}

} // namespace tq::quelt
