// The evaluation context of a render path's hit: what node procedures read
// while a stage shades the hit.

#include "engine/base/evaluate_context.h"

#include "engine/base/engine_types.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq::quelt {

namespace {

// Rows: the frame's tangent, bitangent and normal. Shared by setHit, which
// every shaded hit calls, so that it does not pay a call for nine moves.
[[gnu::always_inline]] inline void writeFrameRows(math::Mat3f& rows, TangentFrame const& frame) noexcept
{
    float* const m = rows.m;
    m[0] = frame.tangent.x;
    m[1] = frame.tangent.y;
    m[2] = frame.tangent.z;
    m[3] = frame.bitangent.x;
    m[4] = frame.bitangent.y;
    m[5] = frame.bitangent.z;
    m[6] = frame.normal.x;
    m[7] = frame.normal.y;
    m[8] = frame.normal.z;
}

} // namespace

void EvaluateContext::setHit(Instance const& instance, float2 const* hitUvs, float3 objectPosition,
                             TangentFrame const& frame, Bbox const& box)
{
    hash = instance.hash;
    // The instance keeps points as columns; the context as rows. The copy
    // runs at every shaded hit: as 2×2 blocks, each a pair of loads whose
    // halves are exchanged into a pair of stores, it is half the moves of
    // one double at a time, and the values are the same.
    auto const& columns = instance.matrix.m;
    double* const rows = objectToWorld.m;
#if defined(__SSE2__)
    for (int r = 0; r < 4; r += 2) {
        for (int c = 0; c < 4; c += 2) {
            __m128d const a = _mm_loadu_pd(&columns[c][r]);     // (c, r), (c, r + 1)
            __m128d const b = _mm_loadu_pd(&columns[c + 1][r]); // (c + 1, r), (c + 1, r + 1)
            _mm_storeu_pd(rows + r * 4 + c, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(rows + (r + 1) * 4 + c, _mm_unpackhi_pd(a, b));
        }
    }
#else
    for (int r = 0; r < 4; ++r) {
        double* const row = rows + r * 4;
        row[0] = columns[0][r];
        row[1] = columns[1][r];
        row[2] = columns[2][r];
        row[3] = columns[3][r];
    }
#endif
    flags |= 2u;
    uvs = hitUvs;
    uvCount = hitUvs ? 16 : 0;
    position = math::Pos3f{objectPosition.x, objectPosition.y, objectPosition.z};
    position2 = position;
    bbox.min = math::Pos3f{box.min.x, box.min.y, box.min.z};
    bbox.max = math::Pos3f{box.max.x, box.max.y, box.max.z};
    writeFrameRows(tangentFrame, frame);
}

void EvaluateContext::setTangentFrame(TangentFrame const& frame)
{
    writeFrameRows(tangentFrame, frame);
}

} // namespace tq::quelt
