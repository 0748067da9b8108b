// The evaluation context of a render path's hit: what node procedures read
// while a stage shades the hit.

#include "engine/base/evaluate_context.h"

#include "engine/base/engine_types.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"

namespace tq::quelt {

void EvaluateContext::setHit(Instance const& instance, float2 const* hitUvs, float3 objectPosition,
                             TangentFrame const& frame, Bbox const& box)
{
    hash = instance.hash;
    // The instance keeps points as columns; the context as rows. A row at a
    // time, written out: as a double loop this copy was most of a hit's
    // context.
    auto const& columns = instance.matrix.m;
    for (int r = 0; r < 4; ++r) {
        double* const row = objectToWorld.m + r * 4;
        row[0] = columns[0][r];
        row[1] = columns[1][r];
        row[2] = columns[2][r];
        row[3] = columns[3][r];
    }
    flags |= 2u;
    uvs = hitUvs;
    uvCount = hitUvs ? 16 : 0;
    position = math::Pos3f{objectPosition.x, objectPosition.y, objectPosition.z};
    position2 = position;
    bbox.min = math::Pos3f{box.min.x, box.min.y, box.min.z};
    bbox.max = math::Pos3f{box.max.x, box.max.y, box.max.z};
    setTangentFrame(frame);
}

void EvaluateContext::setTangentFrame(TangentFrame const& frame)
{
    float const rows[9] = {frame.tangent.x,   frame.tangent.y,   frame.tangent.z,
                           frame.bitangent.x, frame.bitangent.y, frame.bitangent.z,
                           frame.normal.x,    frame.normal.y,    frame.normal.z};
    for (int i = 0; i < 9; ++i)
        tangentFrame.m[i] = rows[i];
}

} // namespace tq::quelt
