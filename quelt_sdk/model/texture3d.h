#pragma once

// The 3D texture state: the texture part, then which projection, in which
// space and through which transform a texture3d node maps the shading point
// to texture coordinates, with the records of the three inputs it comes
// from. Every texture3d node keeps one for the projection done around its
// Eval procedure, and the 3D texture types lead their node data with one.
// Node libraries built apart read it, so the texture part stays first and
// the fields keep their order.
//
// The projection itself (getProjection) is computed in projection.cpp; the
// node model runs it around the Eval of a projecting texture.

#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"
#include "quelt_sdk/model/texture.h"

#include <cstdint>

namespace tq::quelt_sdk {

struct Texture3D : Texture {
    InputInfo<String> projection{String("projection")};
    InputInfo<String> space{String("space")};
    InputInfo<math::Mat4d> xform{String("xform")};
    // surface 0, cubic 1, planar 2, spherical 3, cylindrical 4, screen 5, screenFit 6
    std::uint32_t projectionKind = 0;
    // object 0, uniform 1, world 2
    std::uint32_t spaceKind = 0;
    math::Vec2d res{};  // the node's image resolution, from its "outRes" output
    double aspect = 1.0; // the node's image aspect, from its "outAspect" output

    // Whether all three input records are bound.
    bool bound() const noexcept { return projection.input && space.input && xform.input; }

    // By name, ignoring case; an unknown name (and "surface") gives 0.
    void setProjection(String name);
    // "object" 0, "world" 2, anything else 1.
    void setSpace(String name);
    // Takes the projection and space from the records' effective texts.
    void prep();
};

namespace impl {

struct ProjectionResult {
    std::uint32_t axis = 2; // dominant axis of the normal
    math::Vec3d normal{};
    math::Vec3d weights{};
    math::Vec2d planeUV[3]{};
    math::Vec2d uv{}; // the projected texture coordinate
};

// The texture coordinate of the context's shading point under the state's
// projection. Reads the context and the state, changes neither.
ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture);

} // namespace impl

} // namespace tq::quelt_sdk
