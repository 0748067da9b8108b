// Stand-in for the lens effects of the film's camera: the diffraction, bloom
// and sensor-dirt passes change nothing yet. No point-spread function is built,
// no aperture map or grating is rasterised, and the preparation flags stay as
// they are, so a film that asks for an effect gets its image unchanged.

#include "engine/camera/qsi_camera.h"

namespace tq::quelt {

void QsiCamera::computeDiffraction(ImageFloat&, ImageFloat&, ImageFloat&, SolverOld*, unsigned int, unsigned int,
                                   unsigned int)
{
}

void QsiCamera::computeBloom(ImageFloat&, ImageFloat&, ImageFloat&, SolverOld*, Tonemapping const&, unsigned int,
                             unsigned int, unsigned int)
{
}

void QsiCamera::computeSensorDirt(ImageFloat&, ImageFloat&, ImageFloat&) {}

} // namespace tq::quelt
