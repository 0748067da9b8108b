// Multiple importance sampling of emitters: direct-light samples against the
// chance that material sampling finds the same direction, and material-
// sampled hits on emitters against direct lighting. Both use the power
// heuristic with exponent 2.

#include "engine/rireri/cpu/rirericpu.h"

#include "engine/sampling/sample_emitter_dl.h"

#include <cmath>

namespace tq::quelt::rireri::cpu {

float Solver::misEmitterDL(SampleEmitterDL const& sample, float pdf, float survival) const
{
    float pB = pdf * survival;
    if (sample.flags & SampleEmitterDL::flagAreaBased)
        pB *= sample.geometryTerm;
    float const d = pB * pB + sample.pdf * sample.pdf;
    if (d < 1e-24f)
        return 1.f;
    return sample.pdf * sample.pdf / d;
}

float Solver::misHitEmitter(PdfEmitterDL const& query, float pdf, float3 position, float3 normal,
                            float3 direction) const
{
    float pB = pdf;
    if (query.flags & PdfEmitterDL::flagAreaPdf) {
        float3 const v{position.x - query.point.x, position.y - query.point.y, position.z - query.point.z};
        float const squared = v.x * v.x + v.y * v.y + v.z * v.z;
        float const cosine = std::fabs(direction.x * normal.x + direction.y * normal.y + direction.z * normal.z);
        pB = pdf * cosine / squared;
    }
    float const d = pB * pB + query.pdf * query.pdf;
    // With both densities gone, direct lighting keeps the whole weight.
    if (!(d >= 1e-24f))
        return 0.f;
    return pB * pB / d;
}

} // namespace tq::quelt::rireri::cpu
