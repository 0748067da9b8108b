// The diagnostic reflectance estimates no lobe computes: zero.

#include "engine/bsdf/bsdf.h"

namespace tq::quelt {

double Bsdf::onComputeReflectance(double3 const&, MaterialNode const&) const
{
    return 0.0;
}

double Bsdf::onComputeReflectanceUniformSamplingBruteForce(double3 const&, MaterialNode const&, unsigned) const
{
    return 0.0;
}

void Bsdf::onComputeReflectanceImportanceSamplingBruteForce(SpecF&, double3 const&, MaterialNode const&,
                                                            unsigned) const
{
}

} // namespace tq::quelt
