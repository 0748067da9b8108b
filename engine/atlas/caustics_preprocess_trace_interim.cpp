// Stand-in for the caustic preprocessing's camera paths: no path can start
// yet, because the camera-side vertex generators and tracing are not built.
// Every pixel therefore keeps a caustic radius of 0 (raised to the smallest
// radius where it is used) and the photon map is built with the smallest
// radius. The camera-side tracing replaces it.

#include "engine/solvers/tiki.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt {

bool Tiki::prepareImportanceSampleCausticPreprocess(TikiThread& /*worker*/,
                                                    SpectralConversion::VectorizedData const& /*spectral*/,
                                                    Camera const& /*camera*/, uint2 /*pixel*/, float2 /*jitter*/,
                                                    unsigned)
{
    static LogOnce warned;
    warned.warning("The Atlas integrator does not trace camera paths for its caustic radii yet: every pixel "
                   "of pass '%s' gathers caustics with the smallest radius.",
                   pass.name().buf());
    return false;
}

void Tiki::traceImportanceCausticPreprocess(TikiThread& /*worker*/, ImportanceNode& /*vertex*/) {}

} // namespace tq::quelt
