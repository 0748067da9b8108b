// Stand-in for the legacy film's image generation and image writer. The film
// accumulates and saves its samples, but the image generated here is black:
// it is neither tone mapped, denoised nor given camera effects, and writing
// an image file fails with an error in the log.

#include "engine/film/qsi_old.h"

#include "core/system/tq_logging.h"

#include <cstring>

namespace tq::quelt {

bool QsiOld::generateImage(bool, String, Tonemapping const&, float, bool, bool)
{
    Vector2d<float3, true>& rgb = buffers.image1x1;
    Vector2d<Rgba8, true>& rgba = buffers.imageRgba8;
    if (rgb.data == nullptr || rgba.data == nullptr)
        return false;
    std::memset(static_cast<void*>(rgba.data), 0, std::size_t(rgba.width) * rgba.height * sizeof(Rgba8));
    std::memset(static_cast<void*>(rgb.data), 0, std::size_t(rgb.width) * rgb.height * sizeof(float3));
    return true;
}

bool QsiOld::writeImage(String path, unsigned long long, String, Vector2d<float3, true> const*)
{
    logError("Cannot write image '%s': image files are not written yet.", path.buf());
    return false;
}

} // namespace tq::quelt
