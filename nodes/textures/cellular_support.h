#pragma once

// What the cellular texture nodes share beyond the records: the normal in
// the hit's tangent frame, the texts resolved once at Prep, and the solid
// point of a 3D pattern with the texture's transform split once when it is
// constant.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/model/projection.h"
#include "quelt_sdk/model/texture.h"
#include "quelt_sdk/model/texture3d.h"

namespace tq::nodes::cellular {

// A local vector (x along the first tangent, y the second, z the normal) in
// the frame whose rows (m0-m2, m3-m5, m6-m8) are those three directions.
inline math::Vec3d inFrame(math::Mat3d const& frame, double x, double y, double z) noexcept
{
    return math::Vec3d{x * frame.m[0] + y * frame.m[3] + z * frame.m[6], x * frame.m[1] + y * frame.m[4] + z * frame.m[7],
                       x * frame.m[2] + y * frame.m[5] + z * frame.m[8]};
}

// The frame's own normal: where nothing tilts it.
inline math::Vec3d frameNormal(math::Mat3d const& frame) noexcept
{
    return math::Vec3d{frame.m[6], frame.m[7], frame.m[8]};
}

// Whether the input's text at Prep (the snapshot, or what a connection
// gives without a context) names `word`, ignoring case.
inline bool names(InputInfo<String> const& record, char const* word)
{
    return readInput(record, nullptr).compareNoCase(String(word)) == 0;
}

// The normal, and the colour and alpha outputs that a texture of features
// covering the surface (flakes, scratches) answers itself: bound a second
// time over the texture's own records, and asked for before them.
struct CoverOutputs {
    OutputInfo outNormal{String("outNormal")};
    OutputInfo outColor{String("outColor")};
    OutputInfo outColorInv{String("outColorInv")};
    OutputInfo outAlpha{String("outAlpha")};
    OutputInfo outAlphaInv{String("outAlphaInv")};

    bool bind(quelt_sdk::interfaces::INode* node)
    {
        return bindOutputs(node, outNormal, outColor, outColorInv, outAlpha, outAlphaInv);
    }

    bool askedBy(quelt_sdk::EvalCtx const* ctx) const
    {
        return asks(ctx, outNormal) || asks(ctx, outColor) || asks(ctx, outColorInv) || asks(ctx, outAlpha) ||
               asks(ctx, outAlphaInv);
    }
};

// Where no feature covers the point: the frame normal (read only when it is
// asked for), the level normal's colour (0.5, 0.5, 1, 1) and its inverse
// with `inverseAlpha`, alpha 0, and the other standard outputs of `standard`.
inline bool answerUncovered(quelt_sdk::EvalCtx* ctx, void* out, quelt_sdk::Texture const& texture,
                            CoverOutputs const& outputs, InputInfo<math::Mat3d> const& frame, double inverseAlpha,
                            math::Rgbad const& standard)
{
    if (asks(ctx, outputs.outNormal))
        return answer(out, frameNormal(readInput(frame, ctx)));
    if (asks(ctx, outputs.outColor))
        return answer(out, math::Rgbad{{0.5, 0.5, 1.0, 1.0}});
    if (asks(ctx, outputs.outColorInv))
        return answer(out, math::Rgbad{{0.5, 0.5, 0.0, inverseAlpha}});
    if (asks(ctx, outputs.outAlpha))
        return answer(out, 0.0);
    if (asks(ctx, outputs.outAlphaInv))
        return answer(out, 1.0);
    return quelt_sdk::evalTexture(ctx, out, texture, standard);
}

// The texture's transform, split at Prep when nothing is connected to it, so
// that Eval does not split the same matrix at every shading request.
struct SolidMapping {
    bool constant = false;
    quelt_sdk::impl::ProjectionMapping split{};

    void prep(quelt_sdk::Texture3D const& texture)
    {
        constant = texture.xform.constant || !texture.xform.input;
        if (constant)
            split = quelt_sdk::impl::splitXform(texture.xform.value);
    }

    // The shading point in the texture's space, through its transform.
    math::Vec3d point(quelt_sdk::EvalCtx* ctx, quelt_sdk::Texture3D const& texture) const
    {
        return quelt_sdk::impl::projectedPoint(ctx, texture, constant ? &split : nullptr);
    }
};

} // namespace tq::nodes::cellular
