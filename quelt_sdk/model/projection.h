#pragma once

// The parts of a 3D texture's transform as the projection applies them, and
// the projection with a split made beforehand. A texture whose transform is
// constant can split it once per Prep instead of at every shading request;
// the results are bit for bit those of splitting it each time.

#include "core/math/tq_math.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/texture3d.h"

namespace tq::quelt_sdk::impl {

struct ProjectionMapping {
    // The rotation as a matrix acting on column vectors: its rows.
    math::Vec3d r0{}, r1{}, r2{};
    // Signed, as the transform's split derives it.
    math::Vec3d scale{};
    math::Vec3d translation{};
};

ProjectionMapping splitXform(math::Mat4d const& xform);

// getProjection with the transform already split; null splits the current
// transform here, as getProjection does.
ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const* constantMapping);

// The shading point taken into the texture's space (object, uniform or
// world) and moved through its transform: the point the spatial kinds
// unwrap, and the one solid procedural patterns sample. Null splits the
// current transform here. A zero scale component is guarded as for the
// projection, so a flattened axis maps far out instead of to infinity.
math::Vec3d projectedPoint(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const* constantMapping);

} // namespace tq::quelt_sdk::impl
