/*
 * Releases and allocates the film's image buffers; the production counts, host lists and guide
 * sums are left out of the release.
 */
#include "engine/film/qsi_buffers.h"

namespace tq::quelt {

void QsiBuffers::NewProduction::free()
{
    xyzSums.free();
    luminance2x2.free();
    tileHdr2x2.free();
    tileLdr2x2.free();
    tile2x2.free();
}

void QsiBuffers::CameraEffects::free()
{
    x.free();
    y.free();
    z.free();
}

bool QsiBuffers::CameraEffects::create(uint2 size)
{
    if (x.create(size) && y.create(size) && z.create(size))
        return true;
    // allocated() looks at x alone, so a failure on y or z must not leave x behind.
    free();
    return false;
}

bool QsiBuffers::Denoiser::create2x2(uint2 res)
{
    uint2 const size{2 * res.x, 2 * res.y};
    return albedo.create(size) && normal.create(size);
}

void QsiBuffers::free()
{
    newProduction.free();
    xyz1x1.free();
    cameraEffects.free();
    denoiser.free();
    image1x1.free();
    imageRgba8.free();
}

} // namespace tq::quelt
