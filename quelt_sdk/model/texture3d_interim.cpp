// Stands in for the texture nodes' projection until that family lands, and
// goes then: every kind answers as the surface kind does, with the point's
// first UV set, or (0, 0) without UV sets.

#include "quelt_sdk/model/texture3d.h"

namespace tq::quelt_sdk::impl {

ProjectionResult getProjection(EvalCtx* ctx, Texture3D const&)
{
    ProjectionResult result;
    if (ctx && ctx->uvs)
        result.uv = {static_cast<double>(ctx->uvs[0].x), static_cast<double>(ctx->uvs[0].y)};
    for (math::Vec2d& plane : result.planeUV)
        plane = result.uv;
    return result;
}

} // namespace tq::quelt_sdk::impl
