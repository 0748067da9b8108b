// Area samples in an emitter's object space. Instances do not keep their
// float matrices yet, so this derives them from the double transform on every
// call: the rows rounded to float and the inverse of the upper 3 x 3 by
// cofactors. That is correct for the affine transforms instances hold but
// costs a 3 x 3 inverse per sample; it goes once instances carry their float
// matrix and float inverse, which this then reads directly.

#include "engine/sampling/sample_emitter_dl.h"

#include "engine/scene/instance.h"

namespace tq::quelt {

bool SampleEmitterDL::setAreaBasedLocal(HitPoint const& hit, float3 p, float3 n, float2 sampleUv, float samplePdf,
                                        std::uint32_t sampleElement) noexcept
{
    flags |= flagAreaBased;
    double const(&a)[4][4] = instance->matrix.m;
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = float(a[r][c]);
    // inverse = adjugate / determinant; a singular transform gives a
    // non-finite normal, which no facing test passes.
    double const c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    double const c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    double const c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    double const det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    double const k = 1.0 / det;
    float inv[4][4] = {};
    inv[0][0] = float(c00 * k);
    inv[1][0] = float(c01 * k);
    inv[2][0] = float(c02 * k);
    inv[0][1] = float((a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k);
    inv[1][1] = float((a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k);
    inv[2][1] = float((a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k);
    inv[0][2] = float((a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k);
    inv[1][2] = float((a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k);
    inv[2][2] = float((a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k);
    inv[3][3] = 1.f;
    float3 worldPoint;
    float3 worldNormal;
    impl::objectToWorld(worldPoint, worldNormal, p, n, m, inv);
    return setGlobal(hit, worldPoint, worldNormal, sampleUv, samplePdf, sampleElement);
}

} // namespace tq::quelt
