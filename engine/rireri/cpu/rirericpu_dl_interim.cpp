// Stand-in for the densities of direct lighting.
//
// Not done yet: direct lighting samples no emitter, so every emitter point
// has density 0 and every environment cell answers −1 (not sampled); emitter
// hits and escaping rays keep their full light.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/sampling/sample_emitter_dl.h"

namespace tq::quelt::rireri::cpu {

float Solver::pdfAtmosphereAreaSampleDL(EstimationWarp const&, MaterialContext const&, unsigned int,
                                        unsigned long long, bool) const
{
    return -1.f;
}

bool Solver::pdfEmitterDL(PdfEmitterDL& query, unsigned long long, bool) const
{
    query.pdf = 0.f;
    return true;
}

} // namespace tq::quelt::rireri::cpu
