// Stand-in for the lens effects of the film's camera: the diffraction, bloom
// and sensor-dirt passes change nothing yet. No point-spread function is built,
// no aperture map or grating is rasterised, and the preparation flags stay as
// they are, so a film that asks for an effect gets its image unchanged; a
// warning once per render says so.

#include "engine/camera/qsi_camera.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

void QsiCamera::warnUnappliedEffects() const
{
    if (!diffractionOn && !bloomOn && !sensorDirtOn)
        return;
    static LogOnce notice;
    notice.warning("The image is left without its lens effects (%s%s%s): diffraction, bloom and sensor dirt are "
                   "not applied yet.",
                   diffractionOn ? "diffraction" : "", diffractionOn && (bloomOn || sensorDirtOn) ? ", " : "",
                   bloomOn ? (sensorDirtOn ? "bloom, sensor dirt" : "bloom") : (sensorDirtOn ? "sensor dirt" : ""));
}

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
