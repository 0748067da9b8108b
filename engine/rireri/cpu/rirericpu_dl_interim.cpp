// Stand-in for the direct-lighting density of environment cells.
//
// Not done yet: environments do not report the density with which direct
// lighting samples their cells, so every cell answers −1 (not sampled) and
// escaping rays keep their full light.

#include "engine/rireri/cpu/rirericpu.h"

namespace tq::quelt::rireri::cpu {

float Solver::pdfAtmosphereAreaSampleDL(EstimationWarp const&, MaterialContext const&, unsigned int,
                                        unsigned long long, bool) const
{
    return -1.f;
}

} // namespace tq::quelt::rireri::cpu
