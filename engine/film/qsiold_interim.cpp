// Stand-in for the legacy film's image generation and image writer. The film
// accumulates, saves and resumes its samples, but no image is generated from
// them: the display images are cleared to black and the call fails, so no
// caller mistakes them for a tone-mapped, denoised image; writing an image
// file fails with an error in the log.

#include "engine/film/qsi_old.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"

#include <cstring>

namespace tq::quelt {

bool QsiOld::generateImage(bool, String, Tonemapping const&, float, bool, bool)
{
    static LogOnce notice;
    notice.warning("The legacy film generates no image yet: its display image stays black (no tone mapping, "
                   "denoising or camera effects).");
    Vector2d<float3, true>& rgb = buffers.image1x1;
    Vector2d<Rgba8, true>& rgba = buffers.imageRgba8;
    if (rgba.data != nullptr)
        std::memset(static_cast<void*>(rgba.data), 0, std::size_t(rgba.width) * rgba.height * sizeof(Rgba8));
    if (rgb.data != nullptr)
        std::memset(static_cast<void*>(rgb.data), 0, std::size_t(rgb.width) * rgb.height * sizeof(float3));
    return false;
}

bool QsiOld::writeImage(String path, unsigned long long, String, Vector2d<float3, true> const*)
{
    logError("Cannot write image '%s': the legacy film writes no image files yet.", path.buf());
    return false;
}

} // namespace tq::quelt
