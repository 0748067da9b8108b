// Stands in for the texture nodes' projection until that family lands, and
// goes then: every kind answers as the surface kind does, with the point's
// first UV set, or (0, 0) without UV sets. A texture that asks for another
// projection is mapped through its UVs, and a warning once per render says
// so.

#include "quelt_sdk/model/texture3d.h"

#include "core/system/tq_log_once.h"

namespace tq::quelt_sdk::impl {

namespace {

// The names of Texture3D::projectionKind, for the message.
char const* projectionName(std::uint32_t kind)
{
    static char const* const names[] = {"surface", "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown";
}

} // namespace

ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture)
{
    if (texture.projectionKind != 0) {
        static LogOnce notice;
        notice.warning("Textures are mapped through their UVs: the %s projection is not applied yet.",
                       projectionName(texture.projectionKind));
    }
    ProjectionResult result;
    if (ctx && ctx->uvs)
        result.uv = {static_cast<double>(ctx->uvs[0].x), static_cast<double>(ctx->uvs[0].y)};
    for (math::Vec2d& plane : result.planeUV)
        plane = result.uv;
    return result;
}

} // namespace tq::quelt_sdk::impl
